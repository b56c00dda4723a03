#include "foundation/TypeName.h"

#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>

namespace {

std::string demangle(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable) ? readable : mangled;
    std::free(readable);
    // Other compilers spell classes as "class X"; keep the bare name.
    static const std::string classPrefix = "class ";
    if (name.compare(0, classPrefix.size(), classPrefix) == 0)
        name.erase(0, classPrefix.size());
    return name;
}

} // namespace

const char* typeName(const std::type_info& type)
{
    // Exceptions build their texts on worker threads too, so the cache is locked.
    // Entries are never removed: std::map keeps the strings where they are.
    static std::mutex mutex;
    static std::map<std::type_index, std::string> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(std::type_index(type));
    if (it == cache.end())
        it = cache.emplace(std::type_index(type), demangle(type.name())).first;
    return it->second.c_str();
}
