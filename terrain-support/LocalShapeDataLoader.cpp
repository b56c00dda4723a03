/*
 * Loads shape records on demand from an index stream and a data stream. Opening reads the whole
 * index into a map of offset and size by shape id, then checks the data stream's tag and measures
 * its length. Each later request looks up the id, checks the range against that length, then seeks
 * and reads. A request therefore needs a successful open first, and both share one stream
 * position.
 */
#include "terrain-support/LocalShapeDataLoader.h"

#include "foundation/Log.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <stdexcept>

namespace shptoc {

namespace {

// The bytes from the stream's position to its end; 0 when it cannot tell.
std::uint64_t bytesLeft(std::istream& in)
{
    // tellg gives -1 on a stream that cannot report its position; the resulting 0 makes readIndex
    // refuse a positive count.
    const std::streampos here = in.tellg();
    if (here < 0)
        return 0;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(here);
    return end >= here ? std::uint64_t(end - here) : 0;
}

bool readInt32(std::istream& in, std::int32_t& out)
{
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4))
        return false;
    // Little-endian whatever the host: bytes 01 02 00 00 give 513. Widening to unsigned before the
    // shift keeps a high top byte out of the sign bit of int.
    out = std::int32_t(
        std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
    return true;
}

} // namespace

LocalShapeDataLoader::LocalShapeDataLoader() = default;

LocalShapeDataLoader::~LocalShapeDataLoader() = default;

void LocalShapeDataLoader::open(const std::string& indexPath, const std::string& dataPath)
{
    clear();
    std::ifstream index(indexPath, std::ios::binary);
    if (!index)
        throw std::runtime_error("cannot open index file: " + indexPath);
    // Not checked here: the stream overload reports a data file that failed to open, after any
    // index error.
    auto data = std::make_unique<std::ifstream>(dataPath, std::ios::binary);
    open(index, indexPath, std::move(data), dataPath);
}

void LocalShapeDataLoader::open(
    std::istream& index, const std::string& indexName, std::unique_ptr<std::istream> data, const std::string& dataName)
{
    clear();
    try {
        readIndex(index, indexName);
    } catch (...) {
        clear();
        throw;
    }
    char fourcc[4];
    if (!data || !*data || !data->read(fourcc, 4) || std::memcmp(fourcc, "SDAT", 4) != 0) {
        clear();
        throw std::runtime_error("error reading data file: " + dataName);
    }
    data->seekg(0, std::ios::end);
    const std::streampos end = data->tellg();
    if (!*data || end < 0) {
        clear();
        throw std::runtime_error("error reading data file: " + dataName);
    }
    // Offsets count from the start of the stream, tag included, so this length is directly
    // comparable with them.
    m_dataSize = std::uint64_t(end);
    m_data = std::move(data);
}

void LocalShapeDataLoader::readIndex(std::istream& in, const std::string& name)
{
    char fourcc[4];
    if (!in.read(fourcc, 4) || std::memcmp(fourcc, "SIDX", 4) != 0)
        throw std::runtime_error("invalid FourCC in file: " + name);
    std::int32_t count = 0;
    if (!readInt32(in, count))
        throw std::runtime_error("error reading from file: " + name);
    // Twelve bytes per entry: a count that the file cannot hold is refused
    // before anything is read.
    if (count > 0 && std::uint64_t(count) * 12u > bytesLeft(in))
        throw std::runtime_error("error reading from file: " + name);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0, offset = 0, size = 0;
        // A short read leaves the stream failed, which the test after the loop turns into an
        // error.
        if (!readInt32(in, id) || !readInt32(in, offset) || !readInt32(in, size))
            break;
        m_index[id] = std::make_pair(offset, size);
    }
    if (!in) {
        m_index.clear();
        throw std::runtime_error("error reading from file: " + name);
    }
}

std::string LocalShapeDataLoader::readShape(ShapeIdType id)
{
    const auto it = m_index.find(id);
    if (it == m_index.end())
        throw std::runtime_error("no shape data available for shape " + std::to_string(id));
    const std::int32_t offset = it->second.first;
    const std::int32_t size = it->second.second;
    // An empty record succeeds whatever its offset, without touching the data stream.
    if (size == 0)
        return std::string();
    // Signs are tested before the unsigned conversion, and the 64-bit sum of two int32 values
    // cannot wrap. With 100 bytes of data, offset 90 and size 10 pass; size 11 is refused.
    if (!m_data || offset < 0 || size < 0 || std::uint64_t(offset) + std::uint64_t(size) > m_dataSize)
        throw std::runtime_error("error reading from data stream");
    // A failed earlier read would otherwise make this seek fail too.
    m_data->clear();
    m_data->seekg(std::streamoff(offset), std::ios::beg);
    std::string record(std::size_t(size), '\0');
    if (!m_data->read(&record[0], size))
        throw std::runtime_error("error reading from data stream");
    return record;
}

bool LocalShapeDataLoader::hasShape(ShapeIdType id) const { return m_index.count(id) != 0; }

void LocalShapeDataLoader::clear()
{
    // The data callback is kept, so it still serves after a reopen.
    m_index.clear();
    m_data.reset();
    m_dataSize = 0;
}

void LocalShapeDataLoader::setDataCallback(DataCallback callback) { m_callback = std::move(callback); }

void LocalShapeDataLoader::requestShapeData(ShapeIdType id, float)
{
    if (!hasShape(id))
        return;
    std::string record;
    try {
        record = readShape(id);
    } catch (const std::exception& e) {
        logging::error() << "shape " << id << ": " << e.what();
        return;
    }
    // Outside the try block, so an exception from the callback reaches the caller instead of being
    // logged as a read error.
    if (m_callback)
        m_callback(id, record);
}

} // namespace shptoc
