// Seeds of the clustered store's fuzz target (ClusteredStoreFuzzer.cpp),
// written with the project's clustered store writer; part of
// fuzz_make_corpus (SeedCorpusMaker.cpp).

#include "tools/storewriter/ClusteredStoreWriter.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads through to the end of the stream without skipping whitespace, so each byte survives. A
// path that cannot be opened gives an empty string, not an error.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error("cannot write the seed " + what);
}

} // namespace

// The fuzz input: flags (see ClusteredStoreFuzzer.cpp), then the store file.
void makeClusteredStoreSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const fs::path scratch = fs::temp_directory_path() / "velmarok-seed-clustered";
    fs::create_directories(scratch);
    // The flags become the first byte of the input. Only bit 0 also steers the writer;
    // tableBlockEntries shapes the store but is not stored in front of it.
    struct Seed {
        const char* name;
        std::uint8_t flags;
        std::uint32_t tableBlockEntries;
    };
    // In the third seed 2 | (1 << 2) is 6: bit 0 is clear, so the store is written unenciphered
    // and the higher bits matter to the fuzz target alone.
    const Seed seeds[] = {
        { "plain.bin", 0, 0 },
        { "enciphered.bin", 1, 0 },
        { "plain-writable-channel1.bin", 2 | (1 << 2), 0 },
        { "chained-tables.bin", 0, 1 },
    };
    for (const Seed& seed : seeds) {
        // Every pass uses this same path, so a store has to be read back before the next pass
        // replaces it.
        const std::string path = (scratch / "store.dat").string();
        storewriter::ClusteredStoreOptions options;
        options.encrypted = seed.flags & 1;
        options.levelsPerNode = 2;
        options.maxClusterBytes = 48;
        options.tableBlockEntries = seed.tableBlockEntries;
        storewriter::ClusteredStoreWriter writer(options);
        // Channel 0 has three levels, channel 1 two and an extra one, so both take cells at levels
        // 0 to 2.
        std::vector<storewriter::ChannelLayout> channels(2);
        channels[0].levels = 3;
        channels[0].block = { 'h', 'e', 'a', 'd' };
        channels[1].levels = 2;
        channels[1].extraLevels = 1;
        check(writer.create(path, 8, channels), writer.error());
        // The shift stops growing at the channel's last regular level, and x at two columns.
        // Channel 1 at level 2 gives 1 << min(2, 1) = 2, the same width as its level 1. Each
        // channel gets 1 + 2 + 2 = 5 cells, all in row 0.
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t level = 0; level < 3; ++level)
                for (std::uint32_t x = 0; x < 2 && x < (1u << std::min(level, channels[c].levels - 1)); ++x) {
                    const std::string cell = "cell " + std::to_string(c) + "/" + std::to_string(level) + "/"
                        + std::to_string(x);
                    check(writer.writeCell(c, x, 0, level, cell.data(), std::uint32_t(cell.size())), writer.error());
                }
        // Has to come before fileBytes, which reads the store from disk and not from the writer.
        check(writer.finish(), writer.error());
        const std::string input = std::string(1, char(seed.flags)) + fileBytes(path);
        std::ofstream(dir / seed.name, std::ios::binary | std::ios::trunc) << input;
    }
    fs::remove_all(scratch);
}
