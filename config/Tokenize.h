#pragma once

#include <string>
#include <vector>

// Appends to list every maximal run of characters of text that holds none of
// the separator characters, in order. Empty pieces are never produced; the
// list is not emptied first.
void tokenize(const std::string& text, const std::string& separators, std::vector<std::string>& list);
// The same on wide text; the separators are a zero-terminated wide string
// (null: none).
void tokenize(const std::wstring& text, const wchar_t* separators, std::vector<std::wstring>& list);
