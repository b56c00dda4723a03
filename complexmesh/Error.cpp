/*
 * Builds the module's error text in one place and throws it, or throws for a value that has no
 * text form.
 */
#include "complexmesh/Error.h"

#include "foundation/TypeName.h"

namespace mesh {

std::string errorText(const char* source, int line, const char* signature, const std::string& message)
{
    return std::string("ERROR in ") + source + "(" + std::to_string(line) + " " + signature + " : " + message;
}

void throwError(const char* source, int line, const char* signature, const std::string& message)
{
    throw std::runtime_error(errorText(source, line, signature, message));
}

void throwConversionError(const std::type_info& type)
{
    // std::domain_error derives from std::logic_error, so a handler for std::runtime_error does
    // not catch it.
    throw std::domain_error(std::string("Value conversion of type \"") + typeName(type) + "\" to a string faild!");
}

} // namespace mesh
