/*
 * Cuts narrow and wide text into pieces, both overloads sharing one template that alternates
 * between the start and the end of a run.
 */
#include "config/Tokenize.h"

namespace {

template <typename Text>
void splitRuns(const Text& text, const Text& separators, std::vector<Text>& list)
{
    std::size_t begin = text.find_first_not_of(separators);
    while (begin != Text::npos) {
        // For "a;;b" split at ";" the runs start at 0 and 3; a run that reaches the end of the
        // text gives npos, which also ends the loop.
        std::size_t end = text.find_first_of(separators, begin);
        list.push_back(text.substr(begin, end == Text::npos ? Text::npos : end - begin));
        begin = end == Text::npos ? end : text.find_first_not_of(separators, end);
    }
}

} // namespace

void tokenize(const std::string& text, const std::string& separators, std::vector<std::string>& list)
{
    splitRuns(text, separators, list);
}

void tokenize(const std::wstring& text, const wchar_t* separators, std::vector<std::wstring>& list)
{
    // A wstring cannot be built from a null pointer, so null becomes an empty set and the whole
    // text one piece.
    splitRuns(text, std::wstring(separators ? separators : L""), list);
}
