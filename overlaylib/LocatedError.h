#pragma once
// Errors that name where they were raised:
//   "ERROR in <source file> - <class::operation>: <text>"
//
//   throw locatedError(__FILE__, "FreeTypeFontMapper::initialize", "No file scanner assigned!");

#include <stdexcept>
#include <string>

std::runtime_error locatedError(const char* file, const std::string& operation, const std::string& text);
