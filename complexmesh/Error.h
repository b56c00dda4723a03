#pragma once
// Errors of the complex-mesh module. Every error is a std::runtime_error
// whose text reads
//   ERROR in <source>(<line> <signature> : <message>
// where source names the throwing part (Registry, NamedInstanceList, Node,
// Resource, Shader, MaterialGroup).
//
//   MESH_THROW("Registry", "Key \"" + text + "\" already in use!");

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace mesh {

std::string errorText(const char* source, int line, const char* signature, const std::string& message);
[[noreturn]] void throwError(const char* source, int line, const char* signature, const std::string& message);
[[noreturn]] void throwConversionError(const std::type_info& type);

// A value as a text stream writes it; std::domain_error when the stream fails.
template <typename T> std::string toText(const T& value)
{
    std::ostringstream out;
    out << value;
    if (!out)
        throwConversionError(typeid(T));
    return out.str();
}

} // namespace mesh

#define MESH_THROW(source, message) ::mesh::throwError(source, __LINE__, __PRETTY_FUNCTION__, (message))
