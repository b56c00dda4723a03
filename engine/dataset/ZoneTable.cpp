/*
 * Loads a whole zone file into a table in one read, after measuring the file by seeking to its
 * end. A table is returned only when every record was read.
 */
#include "engine/dataset/ZoneTable.h"
#include "foundation/FilePtr.h"

#include <cstdio>
#include <iostream>

std::unique_ptr<ZoneTable> ZoneTable::read(const std::string& path, std::uint32_t level)
{
    FilePtr file = openFile(path, "rb");
    if (!file) {
        std::cout << "could not open" << std::endl;
        return nullptr;
    }
    // The records the level asks for must all be there before they are
    // allocated: the level comes from a channel header.
    std::uint64_t size = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        size = end > 0 ? std::uint64_t(end) : 0;
    }
    // Levels beyond the limit get count 0 and are refused below. Level 3 asks for 64 records.
    const std::uint64_t count = level <= kMaxLevel ? std::uint64_t(1) << (2 * level) : 0;
    // Dividing the size avoids a product that could overflow; the seek returns to the start for
    // the read.
    if (count == 0 || size / sizeof(GeoReferenceRecord) < count || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::cout << "could not read" << std::endl;
        return nullptr;
    }
    auto table = std::make_unique<ZoneTable>();
    table->m_level = level;
    table->m_records.resize(count);
    if (std::fread(table->m_records.data(), sizeof(GeoReferenceRecord), count, file.get()) != count) {
        std::cout << "could not read" << std::endl;
        return nullptr;
    }
    return table;
}
