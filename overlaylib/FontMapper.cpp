/*
 * Keeps the family records in a vector and finds them through a map from upper-cased name to
 * vector position. Derived classes fill the table with familyRecord, and mapFont then looks a
 * family up and walks a list of acceptable kinds until one has a file.
 */
#include "overlaylib/FontMapper.h"

#include <cctype>

FontMapper::FileScanner::~FileScanner() = default;

namespace {

int kindSlot(int kind)
{
    switch (kind) {
    case FontMapper::ItalicKind:
        return 1;
    case FontMapper::BoldKind:
        return 2;
    case FontMapper::BoldItalicKind:
        return 3;
    default:
        return 0;
    }
}

} // namespace

std::string& FontMapper::Family::path(int kind)
{
    std::string* paths[4] = { &regularPath, &italicPath, &boldPath, &boldItalicPath };
    return *paths[kindSlot(kind)];
}

const std::string* FontMapper::Family::pathOf(int kind) const
{
    // The styles bits decide whether a file exists, so whoever stores a path through path() must
    // also set the bit.
    if (!(styles & kind))
        return nullptr;
    const std::string* paths[4] = { &regularPath, &italicPath, &boldPath, &boldItalicPath };
    return paths[kindSlot(kind)];
}

FontMapper::FontMapper() = default;

FontMapper::~FontMapper()
{
    if (m_ownsFileScanner)
        delete m_fileScanner;
}

void FontMapper::setFileScanner(FileScanner* scanner)
{
    // Setting the same scanner again must not delete it, as it stays in use.
    if (scanner == m_fileScanner) {
        m_ownsFileScanner = scanner != nullptr;
        return;
    }
    if (m_ownsFileScanner)
        delete m_fileScanner;
    m_fileScanner = scanner;
    m_ownsFileScanner = scanner != nullptr;
}

std::string FontMapper::upperCased(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

const FontMapper::Family* FontMapper::family(const std::string& name) const
{
    auto it = m_familyIndex.find(upperCased(name));
    return it == m_familyIndex.end() ? nullptr : &m_families[it->second];
}

FontMapper::Family& FontMapper::familyRecord(const std::string& name)
{
    // Adding a family may move the vector's storage, so references and pointers to records
    // obtained earlier must not be kept across a call.
    const std::string key = upperCased(name);
    auto it = m_familyIndex.find(key);
    if (it != m_familyIndex.end())
        return m_families[it->second];
    // The size before the append is the new record's position: with three families present, the
    // fourth gets 3.
    m_familyIndex.emplace(key, m_families.size());
    m_families.emplace_back();
    m_families.back().name = name;
    return m_families.back();
}

void FontMapper::clearFamilies()
{
    m_families.clear();
    m_familyIndex.clear();
}

std::string FontMapper::mapFont(const std::string& name, unsigned style, int* kind)
{
    const Family* record = family(name);
    if (!record)
        return std::string();
    // Each list runs from best to last choice and ends with 0.
    static const int boldItalicOrder[] = { BoldItalicKind, BoldKind, ItalicKind, Regular, 0 };
    static const int boldOrder[] = { BoldKind, Regular, 0 };
    static const int italicOrder[] = { ItalicKind, Regular, 0 };
    static const int regularOrder[] = { Regular, 0 };
    const bool bold = (style & 4) != 0;
    const bool italic = (style & 2) != 0;
    const int* order = bold && italic ? boldItalicOrder : bold ? boldOrder : italic ? italicOrder : regularOrder;
    // Style 6 for a family with only regular and italic files tries 8 and 4 in vain, then returns
    // the italic path with kind 2. Without a match, kind stays untouched.
    for (; *order; ++order) {
        if (const std::string* path = record->pathOf(*order)) {
            if (kind)
                *kind = *order;
            return *path;
        }
    }
    return std::string();
}
