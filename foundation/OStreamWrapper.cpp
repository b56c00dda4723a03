/*
 * Writes binary data to a file through an owned std::ofstream and turns its failed state into
 * exceptions. The header's write() template puts out the value, then calls check().
 */
#include "foundation/OStreamWrapper.h"

#include <fstream>
#include <stdexcept>

namespace binarystream {

OStreamWrapper::OStreamWrapper(const std::string& path)
    : m_file(std::make_unique<std::ofstream>(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary))
{
    if (m_file->fail() || m_file->bad())
        throw std::runtime_error("OStreamWrapper: error opening file stream");
}

// Defined here, where std::ofstream is complete; the header only has its forward declaration.
OStreamWrapper::~OStreamWrapper() = default;

std::ostream& OStreamWrapper::stream()
{
    return *m_file;
}

void OStreamWrapper::writeRaw(const void* buffer, std::size_t count)
{
    m_file->write(static_cast<const char*>(buffer), std::streamsize(count));
}

void OStreamWrapper::check()
{
    // Nothing here clears the failed state, so later writes throw too.
    if (m_file->fail() || m_file->bad())
        throw std::runtime_error("OStreamWrapper::write: error during output");
}

void OStreamWrapper::seek(std::uint64_t position)
{
    m_file->seekp(std::streampos(std::streamoff(position)));
    if (m_file->fail() || m_file->bad())
        throw std::runtime_error("OStreamWrapper::seek: error during seek");
}

} // namespace binarystream
