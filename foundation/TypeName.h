#pragma once
// Readable names of C++ types, for messages and exception texts.

#include <typeinfo>

// The demangled name of the type ("terrain::Tile", "std::vector<int, ...>").
// The text is cached and stays valid for the life of the process. Safe to
// call from any thread.
const char* typeName(const std::type_info& type);
