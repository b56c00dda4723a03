#pragma once
// Failures of the chunked container.
//
// Messages read "ERROR in <source file>(<line> <signature of the raising
// operation> : <text>", built by VELMAROK_IO_ERROR at the raising place.

#include <stdexcept>
#include <string>

namespace io {

class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ioErrorMessage(const char* file, int line, const char* signature, const std::string& text);

} // namespace io

#define VELMAROK_IO_ERROR(text) ::io::IOException(::io::ioErrorMessage(__FILE__, __LINE__, __PRETTY_FUNCTION__, text))
