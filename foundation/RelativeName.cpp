#include "foundation/RelativeName.h"

#include <cctype>

bool relativeNameInside(const std::string& name, std::string& relative)
{
    relative.clear();
    // A leading separator or a drive letter makes a name absolute.
    if (name.empty() || name[0] == '/' || name[0] == '\\'
        || (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))))
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return false;
        // Doubled separators and "." parts name the same folder.
        if (!part.empty() && part != ".")
            relative += (relative.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return !relative.empty();
}
