/*
 * Implements file_io on stdio and, since seeks return nothing, records seek and tell failures in
 * m_seekFailed, where error() reports them until clearError().
 */
#include "terrain-support/SeekableIO.h"

#include <limits>
#include <sys/types.h>

uint64_t seekable_io::size()
{
    const uint64_t position = tell();
    seekEnd();
    const uint64_t end = tell();
    seek(position);
    return end;
}

void file_io::close()
{
    if (m_file)
        std::fclose(m_file);
    // Later calls then see a closed stream, and a second close() does nothing.
    m_file = nullptr;
}

void file_io::seek(uint64_t offset)
{
    if (!m_file)
        return;
    // An offset beyond off_t would not survive the cast, so it is refused and the position stays.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())
        || fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0)
        m_seekFailed = true;
}

void file_io::seekEnd()
{
    if (m_file && fseeko(m_file, 0, SEEK_END) != 0)
        m_seekFailed = true;
}

uint64_t file_io::tell()
{
    if (!m_file)
        return 0;
    const off_t position = ftello(m_file);
    if (position < 0) {
        m_seekFailed = true;
        return 0;
    }
    return static_cast<uint64_t>(position);
}

bool file_io::write(const void* bytes, uint64_t count)
{
    if (!m_file)
        return false;
    // fwrite returns 0 for an empty block, which the test below would take for a failure.
    if (count == 0)
        return true;
    return std::fwrite(bytes, static_cast<size_t>(count), 1, m_file) == 1;
}

bool file_io::read(void* bytes, uint64_t count)
{
    if (!m_file)
        return false;
    if (count == 0)
        return true;
    return std::fread(bytes, static_cast<size_t>(count), 1, m_file) == 1;
}

bool file_io::error() const
{
    return m_seekFailed || (m_file && std::ferror(m_file));
}

void file_io::clearError()
{
    m_seekFailed = false;
    if (m_file)
        std::clearerr(m_file);
}
