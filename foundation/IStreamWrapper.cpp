/*
 * Wraps a binary input file so that failures surface as exceptions: the constructor checks the
 * opening, and read() calls check() after each value.
 */
#include "foundation/IStreamWrapper.h"

#include <fstream>
#include <stdexcept>

namespace binarystream {

IStreamWrapper::IStreamWrapper(const std::string& path)
    : m_file(std::make_unique<std::ifstream>(path, std::ios_base::in | std::ios_base::binary))
{
    if (m_file->fail() || m_file->bad())
        throw std::runtime_error("IStreamWrapper: error opening file stream");
}

IStreamWrapper::~IStreamWrapper() = default;

std::istream& IStreamWrapper::stream()
{
    return *m_file;
}

void IStreamWrapper::readRaw(void* buffer, std::size_t count)
{
    m_file->read(static_cast<char*>(buffer), std::streamsize(count));
}

void IStreamWrapper::check()
{
    // A short read sets the fail bit, so asking for 4 bytes with 2 left throws. Reading exactly
    // the last bytes does not.
    if (m_file->fail() || m_file->bad())
        throw std::runtime_error("IStreamWrapper::read: error during input");
}

} // namespace binarystream
