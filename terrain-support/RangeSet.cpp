/*
 * Edits a sorted vector of disjoint ranges by binary search and repeats each edit on the search
 * strategy, which keeps its own copy. insert() and remove() find the affected run [first, last)
 * and rewrite just that run; invert() is built from clear() and insert(). The strategy never looks
 * at the vector, so a change that is not reported to it makes its answers stale.
 */
#include "terrain-support/RangeSet.h"

#include <algorithm>

namespace io {

RangeSet::RangeSearchStrategy::~RangeSearchStrategy() = default;

RangeSet::RangeSet(RangeSearchStrategy* strategy, Offset limit)
    : m_strategy(strategy ? strategy : new FirstFitRangeSearchStrategy)
    , m_limit(limit)
{
}

RangeSet::~RangeSet() = default;

void RangeSet::insert(Offset begin, Offset end)
{
    if (begin >= end)
        return;
    // Ends are sorted like begins, since the ranges are disjoint.
    auto first
        = std::lower_bound(m_ranges.begin(), m_ranges.end(), begin, [](const Range& r, Offset a) { return r.end < a; });
    // The strict comparisons let touching ranges join: inserting [10, 20) into [0, 10) and [20,
    // 30) leaves the single range [0, 30).
    auto last = std::upper_bound(first, m_ranges.end(), end, [](Offset b, const Range& r) { return b < r.begin; });
    // [first, last) overlap or touch [begin, end).
    Range merged { begin, end };
    if (first != last) {
        merged.begin = std::min(begin, first->begin);
        merged.end = std::max(end, (last - 1)->end);
        for (auto it = first; it != last; ++it)
            m_strategy->removeRange(*it);
        first = m_ranges.erase(first, last);
    }
    m_ranges.insert(first, merged);
    m_strategy->insertRange(merged);
}

void RangeSet::remove(Offset begin, Offset end)
{
    if (begin >= end || m_ranges.empty())
        return;
    // Unlike in insert(), ranges that merely touch are not selected: removing [10, 20) passes over
    // [0, 10).
    auto first
        = std::upper_bound(m_ranges.begin(), m_ranges.end(), begin, [](Offset a, const Range& r) { return a < r.end; });
    auto last = std::lower_bound(first, m_ranges.end(), end, [](const Range& r, Offset b) { return r.begin < b; });
    // [first, last) overlap [begin, end).
    if (first == last)
        return;
    // Handled apart because one range becomes two; the cuts below would shorten it at begin and
    // lose its tail.
    if (last - first == 1 && first->begin < begin && first->end > end) {
        // Split one range in two.
        const Range old = *first;
        const Range left { old.begin, begin }, right { end, old.end };
        *first = left;
        m_strategy->replaceRange(old, left);
        m_ranges.insert(first + 1, right);
        m_strategy->insertRange(right);
        return;
    }
    if (first->begin < begin) {
        const Range old = *first;
        first->end = begin;
        m_strategy->replaceRange(old, *first);
        ++first;
    }
    // The cut above may have used up the last affected range, hence first != last. With [0, 10),
    // [20, 30) and [40, 50), remove(5, 45) leaves [0, 5) and [45, 50).
    if (first != last && (last - 1)->end > end) {
        const Range old = *(last - 1);
        (last - 1)->begin = end;
        m_strategy->replaceRange(old, *(last - 1));
        --last;
    }
    for (auto it = first; it != last; ++it)
        m_strategy->removeRange(*it);
    m_ranges.erase(first, last);
}

void RangeSet::invert()
{
    // Copied because clear() empties m_ranges. With limit 100, [0, 10) and [40, 60) become [10,
    // 40) and [60, 100); insert() ignores the empty gap before the first.
    const std::vector<Range> used = m_ranges;
    clear();
    Offset position = 0;
    for (const Range& range : used) {
        insert(position, std::min(range.begin, m_limit));
        position = range.end;
    }
    if (position < m_limit)
        insert(position, m_limit);
}

void RangeSet::clear()
{
    m_ranges.clear();
    m_strategy->clear();
}

std::vector<Range>::iterator FirstFitRangeSearchStrategy::find(RangeSet::Offset begin)
{
    return std::lower_bound(
        m_ranges.begin(), m_ranges.end(), begin, [](const Range& r, RangeSet::Offset b) { return r.begin < b; });
}

void FirstFitRangeSearchStrategy::insertRange(const Range& range)
{
    m_ranges.insert(find(range.begin), range);
}

void FirstFitRangeSearchStrategy::removeRange(const Range& range)
{
    // The ranges are disjoint, so begin alone identifies one; an unknown begin changes nothing.
    auto it = find(range.begin);
    if (it != m_ranges.end() && it->begin == range.begin)
        m_ranges.erase(it);
}

void FirstFitRangeSearchStrategy::replaceRange(const Range& oldRange, const Range& newRange)
{
    auto it = find(oldRange.begin);
    if (it != m_ranges.end() && it->begin == oldRange.begin)
        *it = newRange;
}

void FirstFitRangeSearchStrategy::clear()
{
    m_ranges.clear();
}

std::string FirstFitRangeSearchStrategy::name() const
{
    return "FirstFit";
}

std::optional<Range> FirstFitRangeSearchStrategy::findRange(RangeSet::Offset length) const
{
    // The range found may be longer than length and stays in the set until the caller removes what
    // it takes.
    for (const Range& range : m_ranges)
        if (range.length() >= length)
            return range;
    return std::nullopt;
}

} // namespace io
