/*
 * Picks the store class by trial: each candidate gets a full open() and the first to succeed is
 * returned still open. Only when both have refused is the file opened once more, to turn its first
 * eight bytes into a reason for the log.
 */
#include "terrain-support/OpenQuadtreeIO.h"

#include "foundation/Log.h"
#include "terrain-support/ClusteredIO.h"
#include "terrain-support/MultiIndexedIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Why neither store opened the file, for the error line.
std::string refusal(const std::string& path, std::uint32_t channel, bool readOnly)
{
    // Uses the mode the caller asked for, so a file that can be read but not written is reported
    // here with its errno text.
    std::FILE* file = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
    if (!file)
        return std::string("cannot open it: ") + std::strerror(errno);
    std::uint32_t words[2] = { 0, 0 };
    const bool complete = std::fread(words, sizeof words, 1, file) == 1;
    std::fclose(file);
    if (!complete)
        return "it is too short for a cell store";
    if (words[0] != MultiIndexedIO::kMagic)
        return "it is not a cell store";
    if (words[1] != MultiIndexedIO::kVersion && words[1] != clustered_store::kVersion)
        return "it has the unknown store version " + std::to_string(words[1]);
    // Magic and version are both known here, so the cause lies beyond these two words.
    return "its channel " + std::to_string(channel) + " cannot be opened (no such channel, or a damaged store)";
}

} // namespace

std::unique_ptr<MultiChannelIO> openQuadtreeIO(const std::string& path, std::uint32_t channel, bool readOnly)
{
    std::unique_ptr<MultiChannelIO> store = std::make_unique<MultiIndexedIO>();
    if (store->open(path, channel, readOnly))
        return store;
    store = std::make_unique<ClusteredIO>();
    if (store->open(path, channel, readOnly))
        return store;
    store.reset();
    logging::error() << "openQuadtreeIO: " << path << ": " << refusal(path, channel, readOnly);
    return nullptr;
}
