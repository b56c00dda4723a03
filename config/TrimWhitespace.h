#pragma once

#include <string>

// A copy of text without leading and trailing blanks, tabs, line feeds and
// carriage returns; "" when nothing else is left.
std::string trimWhitespace(const std::string& text);
