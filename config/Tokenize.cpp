#include "config/Tokenize.h"

void tokenize(const std::string& text, const std::string& separators, std::vector<std::string>& list)
{
    std::size_t begin = text.find_first_not_of(separators);
    while (begin != std::string::npos) {
        std::size_t end = text.find_first_of(separators, begin);
        list.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        begin = end == std::string::npos ? end : text.find_first_not_of(separators, end);
    }
}
