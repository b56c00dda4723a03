/*
 * Turns the values attached to an exception into text, either a full report or the reason alone.
 * Each lookup gives null when its tag was not attached, so a placeholder stands in, or for the
 * line number nothing.
 */
#include "foundation/Exception.h"

#include "foundation/TypeName.h"

#include <boost/exception/get_error_info.hpp>

#include <typeinfo>

namespace utils {

Exception::~Exception() noexcept = default;

std::string Exception::diagnosticText() const
{
    std::string text = "Exception Type: ";
    text += typeName(typeid(*this));
    text += "\nReason: ";
    const std::string* reason = boost::get_error_info<ReasonTag>(*this);
    text += reason ? *reason : "<undefined>";
    text += "\nFile: ";
    const std::string* file = boost::get_error_info<FileNameTag>(*this);
    text += file ? *file : "<unknown>";
    const int* line = boost::get_error_info<LineNumberTag>(*this);
    if (line && *line != -1) {
        text += ':';
        text += std::to_string(*line);
    }
    text += "\nFunction: ";
    const std::string* function = boost::get_error_info<FunctionTag>(*this);
    text += function ? *function : "<unknown>";
    return text;
}

const char* Exception::what() const noexcept
{
    const std::string* reason = boost::get_error_info<ReasonTag>(*this);
    // The pointer leads into the attached string, so it must not be used after the exception is
    // gone.
    return reason ? reason->c_str() : "<undefined>";
}

} // namespace utils
