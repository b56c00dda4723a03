// Fuzz target: link files (".tlk"). The input is the file's text (its
// "#!include" lines made comments, so that it cannot name files to read);
// it lies in a folder beside two destination datasets "p" and "q" (empty
// cell stores and box files, enough to be found). The file is registered,
// read into a link tree, merged into a tree that holds links of its own,
// and both trees are asked where cells on every level lead.

#include "engine/dataset/LinkFile.h"
#include "engine/dataset/SparseLinkTree.h"
#include "foundation/Log.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

double askTree(const LinkTree& tree, std::uint32_t levels)
{
    double sum = 0;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint64_t side = std::uint64_t(1) << level;
        for (std::uint64_t y : { std::uint64_t(0), std::uint64_t(1), side / 2, side - 1 })
            for (std::uint64_t x : { std::uint64_t(0), std::uint64_t(1), side / 2 + 1, side - 1 }) {
                if (x >= side || y >= side)
                    continue;
                std::uint32_t dx = 0, dy = 0, dl = 0;
                std::string name;
                bool encrypted = false;
                if (tree.lookup(std::uint32_t(x), std::uint32_t(y), level, dx, dy, dl, name, encrypted))
                    sum += dx + dy + dl + name.size() + encrypted + tree.destinationFolder(name).size();
            }
    }
    return sum + tree.destinationNames().size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;
    static fuzzsupport::ScratchFolder folder;
    static const bool datasets = [] {
        for (const char* name : { "p.wb", "p.bb", "q.wb", "q.bb" })
            folder.write(name, reinterpret_cast<const std::uint8_t*>(""), 0);
        return true;
    }();
    (void)datasets;

    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = text.find("#!"); at != std::string::npos; at = text.find("#!", at + 2))
        text[at + 1] = '?';
    const std::string path = folder.write("links.tlk", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    double sum = 0;
    clearLinkFileRegistry();
    try {
        // Twice: the second time as a path registered before.
        sum += registerLinkFile(path, false, "") + registerLinkFile(path, false, "");
        for (const vosklet::LinkFile* file : linkFilesOf("overview"))
            sum += file->destinationNames().size();
    } catch (const std::runtime_error&) {
        sum += 1;
    }

    SparseLinkTree tree;
    if (tree.readLinkFile(path, false, "")) {
        sum += askTree(tree, tree.levels() + 2);
        SparseLinkTree merged;
        merged.setup(6);
        merged.insertLink(1, 1, 1, 0, 0, 2, merged.destinationIndex("p"), 3, false);
        merged.insertLink(9, 9, 4, 1, 1, 1, merged.destinationIndex("q"), 0, true);
        merged.mergeFrom(tree);
        sum += askTree(merged, 8);
    }
    clearLinkFileRegistry();
    volatile double sink = sum;
    (void)sink;
    return 0;
}
