/*
 * Strips surrounding whitespace by copying the span between the outermost other characters.
 */
#include "config/TrimWhitespace.h"

std::string trimWhitespace(const std::string& text)
{
    static const char* const kSpace = " \t\n\r";
    const std::size_t begin = text.find_first_not_of(kSpace);
    if (begin == std::string::npos)
        return std::string();
    const std::size_t end = text.find_last_not_of(kSpace);
    // end is inclusive: " ab\n" gives 1 and 2, so the length is 2.
    return text.substr(begin, end - begin + 1);
}
