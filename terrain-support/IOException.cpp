/*
 * Builds exceptions that carry two texts: a full message naming the place that raised them, and
 * the bare text alone, which becomes the exception's reason.
 */
#include "terrain-support/IOException.h"

namespace io {

std::string ioErrorMessage(const char* file, int line, const char* signature, const std::string& text)
{
    std::string message = "ERROR in ";
    message += file;
    message += '(';
    message += std::to_string(line);
    message += ' ';
    message += signature;
    message += " : ";
    message += text;
    return message;
}

IOException ioError(const char* file, int line, const char* signature, const std::string& text)
{
    return IOException(ioErrorMessage(file, line, signature, text), text);
}

} // namespace io
