/*
 * Fills a shared quadtree of versions from a file after checking its 8-byte header, with a
 * throwing and a non-throwing way in.
 */
#include "terrain-support/VersionStore.h"

#include <cstdio>
#include <stdexcept>

VersionStore::VersionStore()
    : m_tree(std::make_shared<Tree>())
{
}

void VersionStore::load(const std::string& path)
{
    // The deleter closes the file on the throwing paths too; it also runs for a null pointer,
    // hence its test.
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "rb"), [](std::FILE* f) {
        if (f)
            std::fclose(f);
    });
    if (!file)
        throw std::runtime_error("error opening file '" + path + "'");
    char magic[8];
    if (std::fread(magic, sizeof magic, 1, file.get()) != 1)
        throw std::runtime_error("error reading file '" + path + "'");
    if (std::memcmp(magic, kVersionStoreMagic, 8) != 0)
        throw std::runtime_error("invalid header in file '" + path + "'");
    file_io io(file.get());
    // Reached only after the header matches, so earlier failures leave the tree as it was.
    m_tree->read(io, 8); // an unreadable tree leaves the store empty
}

bool VersionStore::tryLoad(const std::string& path)
{
    try {
        load(path);
        return true;
    } catch (...) {
        return false;
    }
}
