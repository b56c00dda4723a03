#pragma once
// Failures of the chunked container.
//
// Messages read "ERROR in <source file>(<line> <signature of the raising
// operation> : <text>", built by VELMAROK_IO_ERROR at the raising place;
// reason() is the text alone, what a message about the user's file says.

#include <stdexcept>
#include <string>

namespace io {

class IOException : public std::runtime_error {
public:
    // The message is its own reason.
    explicit IOException(const std::string& message)
        : std::runtime_error(message)
        , m_reason(message)
    {
    }
    IOException(const std::string& message, const std::string& reason)
        : std::runtime_error(message)
        , m_reason(reason)
    {
    }
    // What is wrong, without the place in the source that found it.
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

std::string ioErrorMessage(const char* file, int line, const char* signature, const std::string& text);
IOException ioError(const char* file, int line, const char* signature, const std::string& text);

} // namespace io

#define VELMAROK_IO_ERROR(text) ::io::ioError(__FILE__, __LINE__, __PRETTY_FUNCTION__, text)
