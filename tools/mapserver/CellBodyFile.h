#pragma once
// The answer bodies of a cell store's cells as the map server sends them
// (before encipherment), made once per store and kept beside it in
// "STORE.wbz", so that no server run compresses a cell again: each cell's
// bytes compressed (the compressed mark, the length as 4 little-endian
// bytes, one zlib stream) when that makes them at least a sixteenth
// smaller, else the bytes as the store keeps them (image tiles that are
// compressed already).
//
// File (little-endian): "VMCB", version 1, the store file's size (u64) and
// modification time (i64 nanoseconds), the entry count (u32), a reserved
// u32; then per entry channel, x, y, level, flags (1: compressed), size
// (u32 each) and offset (u64); then the bodies. A file that does not match
// its store (size or time), is cut short or names bodies outside itself is
// made again; one that cannot be written leaves the server compressing on
// request as before.
//
// Threads: open runs on the server's owner thread before the connections
// start; body may be called from any thread afterwards (pread).

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class MultiChannelIO;

class CellBodyFile {
public:
    // One channel of the store: its index there, its name and the open
    // store to read its cells from.
    struct Channel {
        std::uint32_t index;
        std::string name;
        MultiChannelIO* store;
    };

    CellBodyFile() = default;
    ~CellBodyFile();
    CellBodyFile(const CellBodyFile&) = delete;
    CellBodyFile& operator=(const CellBodyFile&) = delete;

    // The file of the store ("STORE.wb" -> "STORE.wbz") read, or made from
    // the channels when it is missing or does not match; false when there
    // is none to use (the store's pyramid is too large to walk, or the file
    // can be neither read nor written).
    bool open(const std::string& storePath, const std::vector<Channel>& channels);
    // Whether open made the file (rather than reading one made before).
    bool made() const { return m_made; }
    std::size_t size() const { return m_entries.size(); }

    // The body of the cell of the named channel; false when the file does
    // not hold it.
    bool body(const std::string& channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, std::string& out,
        bool& compressed) const;

    static std::string pathFor(const std::string& storePath);
    // The largest side of a level that is walked for its cells.
    static constexpr std::uint32_t kLargestWalkedSide = 4096;

private:
    struct Entry {
        std::uint64_t offset;
        std::uint32_t size;
        bool compressed;
    };
    static std::string key(const std::string& channel, std::uint32_t x, std::uint32_t y, std::uint32_t level);
    bool read(const std::string& path, std::uint64_t storeSize, std::int64_t storeTime,
        const std::vector<Channel>& channels);
    bool make(const std::string& path, std::uint64_t storeSize, std::int64_t storeTime,
        const std::vector<Channel>& channels);
    void close();

    int m_fd = -1;
    bool m_made = false;
    std::unordered_map<std::string, Entry> m_entries;
};
