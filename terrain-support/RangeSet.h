#pragma once
// Sets of byte ranges of a file, kept as sorted, disjoint, non-touching
// half-open intervals [begin, end), with a pluggable search strategy that
// mirrors the set and answers where a range of at least n bytes lies.
//
// The chunked container fills a set with the ranges in use, inverts it once
// so that it holds the free ranges, and then frees and takes ranges as chunks
// move; the first-fit strategy chooses where a committed chunk goes.
//
// Offsets are 64-bit. The set's universe is [0, limit); the container's limit
// is 4294967295, the largest offset its 32-bit file fields can hold.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace io {

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    std::uint64_t length() const { return end - begin; }
    friend bool operator==(const Range& a, const Range& b) { return a.begin == b.begin && a.end == b.end; }
    friend bool operator!=(const Range& a, const Range& b) { return !(a == b); }
};

class RangeSet {
public:
    using Offset = std::uint64_t;
    static constexpr Offset kDefaultLimit = 4294967295u;

    // Mirrors the set; told about every change, in the order the set makes them.
    class RangeSearchStrategy {
    public:
        virtual void insertRange(const Range& range) = 0;
        virtual void removeRange(const Range& range) = 0;
        // A range cut shorter (its old begin identifies it).
        virtual void replaceRange(const Range& oldRange, const Range& newRange) = 0;
        virtual void clear() = 0;
        virtual ~RangeSearchStrategy();
        virtual std::string name() const = 0;
        // A range of at least length bytes, or none.
        virtual std::optional<Range> findRange(Offset length) const = 0;
    };

    // Owns the strategy; with none a first-fit strategy is made.
    explicit RangeSet(RangeSearchStrategy* strategy = nullptr, Offset limit = kDefaultLimit);
    ~RangeSet();
    RangeSet(const RangeSet&) = delete;
    RangeSet& operator=(const RangeSet&) = delete;

    // Adds [begin, end), merging every range it overlaps or touches.
    void insert(Offset begin, Offset end);
    // Takes [begin, end) out, cutting and splitting ranges as needed.
    void remove(Offset begin, Offset end);
    // Replaces the set by its complement within [0, limit).
    void invert();
    void clear();

    RangeSearchStrategy* strategy() const { return m_strategy.get(); }
    const std::vector<Range>& ranges() const { return m_ranges; }
    bool empty() const { return m_ranges.empty(); }
    Offset limit() const { return m_limit; }

private:
    std::vector<Range> m_ranges;
    std::unique_ptr<RangeSearchStrategy> m_strategy;
    Offset m_limit;
};

// Keeps its own copy of the ranges in address order and answers with the
// lowest range that is long enough.
class FirstFitRangeSearchStrategy : public RangeSet::RangeSearchStrategy {
public:
    void insertRange(const Range& range) override;
    void removeRange(const Range& range) override;
    void replaceRange(const Range& oldRange, const Range& newRange) override;
    void clear() override;
    std::string name() const override;
    std::optional<Range> findRange(RangeSet::Offset length) const override;

    const std::vector<Range>& ranges() const { return m_ranges; }

private:
    std::vector<Range>::iterator find(RangeSet::Offset begin);

    std::vector<Range> m_ranges;
};

} // namespace io
