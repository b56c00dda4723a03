// Fuzz target: sparse quadtrees as they come from disk and from the map
// server. The input is a stream holding a tree at offset 8 (behind the
// place where the file forms put their magic); it is read with
// 8-byte entries (file offsets) and with 1-byte entries (the server's
// index trees). A tree that reads is queried, changed, written to a new
// stream and read back.

#include "FuzzSupport.h"

#include "terrain-support/SeekableIO.h"
#include "terrain-support/SparseQuadtree.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t kTreeOffset = 8;

// A stdio stream over the input bytes (read only).
struct InputFile {
    InputFile(const std::uint8_t* data, std::size_t size)
        // fmemopen refuses a zero size: an empty input is one byte short of
        // the header either way.
        : file(fmemopen(const_cast<std::uint8_t*>(data), size ? size : 1, "rb"))
    {
    }
    ~InputFile()
    {
        if (file)
            std::fclose(file);
    }
    std::FILE* file;
};

template <typename Entry, typename IsEmpty> void exercise(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t kNothing = 0;
    InputFile input(size ? data : &kNothing, size);
    if (!input.file)
        return;
    file_io io(input.file);
    SparseQuadtree<Entry, IsEmpty> tree;
    if (!tree.read(io, kTreeOffset)) {
        if (!tree.empty())
            __builtin_trap(); // a failed read leaves no tree
        return;
    }

    std::size_t present = 0;
    const std::uint32_t levels = tree.totalLevels();
    for (std::uint32_t level = 0; level < levels && level < 6; ++level) {
        const std::uint32_t side = 1u << std::min<std::uint32_t>(level, tree.levelCount() - 1);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                Entry entry;
                present += tree.tryGet(x, y, level, entry);
            }
    }
    // Deep keys along the diagonal and keys outside the tree.
    for (std::uint32_t level = 0; level < levels + 2; ++level) {
        const std::uint32_t last = level < 32 ? (1u << std::min<std::uint32_t>(level, 31)) - 1 : 0;
        present += tree.has(last, last / 2, level);
    }

    Entry value;
    std::memset(static_cast<void*>(&value), 0x5A, sizeof value);
    tree.set(0, 0, levels - 1, value);
    tree.set(1, 0, levels > 1 ? 1 : 0, value);

    std::FILE* outFile = fuzzsupport::memoryStream();
    if (!outFile)
        return;
    file_io out(outFile);
    out.write("FUZZTREE", kTreeOffset);
    tree.resetOffsets();
    tree.compact();
    const std::uint64_t offset = tree.write(out);
    if (offset != 0) {
        SparseQuadtree<Entry, IsEmpty> again;
        if (!again.read(out, offset))
            __builtin_trap(); // a tree this program wrote must read back
        Entry first;
        if (!again.tryGet(0, 0, levels - 1, first) || std::memcmp(&first, &value, sizeof value) != 0)
            __builtin_trap();
    }
    out.close();

    volatile std::size_t sink = present;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exercise<std::uint64_t, default_is_empty_functor>(data, size);
    exercise<unsigned char, voskletNet::index_empty_functor>(data, size);
    return 0;
}
