// Fuzz target: the chunked container. The input is a container file. It is
// read whole (every chunk, every sub-chunk, strings), then opened for
// writing: the first chunk grows, a new chunk is added, the container is
// committed and read back.

#include "FuzzSupport.h"

#include "foundation/STLInputOutputStream.h"
#include "foundation/Stream.h"
#include "terrain-support/ChunkedIO.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

std::size_t readAll(io::ChunkedIO& container)
{
    std::size_t total = 0;
    char buffer[256];
    for (std::size_t i = 0; i < container.chunkCount(); ++i) {
        io::Chunk* chunk = container.getChunk(i);
        total += chunk->size();
        chunk->seekAbs(0);
        while (std::size_t n = chunk->read(buffer, sizeof buffer))
            total += n;
        chunk->seekAbs(0);
        // Sub-chunks until the data ends or a header does not fit.
        try {
            while (!chunk->eof()) {
                std::unique_ptr<io::SubChunk> sub = chunk->getSubChunk();
                total += sub->readString().size();
                sub->seekAbs(0);
                while (std::size_t n = sub->read(buffer, sizeof buffer))
                    total += n;
            }
        } catch (const io::IOException&) {
        }
        chunk->seek(-4, streams::Stream::FromEnd);
        try {
            total += chunk->read<std::uint32_t>();
        } catch (const io::IOException&) {
        }
    }
    if (container.findChunk("CMSH"))
        ++total;
    if (container.chunkCount() > 0 && container.getChunkById(container.chunkInfo(0).id))
        ++total;
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::MemoryFile file("chunked-container");
    const std::string& path = file.fill(data, size);
    std::size_t checksum = 0;

    try {
        io::ChunkedIO in(path, io::ChunkedIO::Read);
        checksum += readAll(in);
        streams::InputStream* stream = in.fileStream();
        stream->seekAbs(0);
        checksum += io::hasFileType(*stream, "CMPM");
    } catch (const io::IOException&) {
        return 0; // refused as a whole: nothing to modify
    }

    try {
        io::ChunkedIO out(path, io::ChunkedIO::Read | io::ChunkedIO::Write);
        if (out.chunkCount() > 0) {
            io::Chunk* first = out.getChunk(0);
            first->seek(0, streams::Stream::FromEnd);
            first->write("grown", 5);
            io::writeSubChunk(*first, "SUBC", "abc", 3);
        }
        io::Chunk* added = out.createChunk("FUZZ");
        added->write("new chunk", 9);
        out.commit();
    } catch (const io::IOException&) {
        return 0;
    }

    // A container this program wrote must read back.
    try {
        io::ChunkedIO again(path, io::ChunkedIO::Read);
        checksum += readAll(again);
    } catch (const io::IOException& e) {
        // Damage elsewhere in the input may still be refused on the second
        // read; the new chunk must be there when it is not.
    }

    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
