#pragma once
// Process-wide tables of the vector layer: the field mapping (logical
// attribute names to the field names of mapped shapefiles), the mapping of
// attribute contents to display texts, and the terrain information that
// objects ask for heights.
//
// GUI thread only; the tables are filled at start-up.

#include <map>
#include <memory>
#include <string>

class HeightQuery;

namespace shp {

// Logical attribute names ("NAME", "HTML_IMG") to the fields that hold
// them in the current language in multilingual shapefiles (DE_NAME,
// EN_HTML): the language code, "_", then the entry's suffix or, for an
// empty suffix, the logical name. Names without an entry, and every name
// while the code is empty, are read unchanged. Starts with the code "DE"
// and eight built-in entries; lookup is case-sensitive.
class SHPFieldMapping {
public:
    static SHPFieldMapping& instance();

    virtual void setLanguage(const std::string& code) { m_language = code; }
    virtual std::string fieldName(const std::string& logicalName) const;
    // Adds the entry or replaces the suffix of an existing one.
    void setMapping(const std::string& logicalName, const std::string& suffix);
    const std::string& language() const { return m_language; }
    // Back to the built-in entries and the code "DE".
    void reset();

private:
    SHPFieldMapping();

    std::string m_language;
    std::map<std::string, std::string> m_table;
};

// Attribute contents to display texts: the "NAME" values of objects are
// shown through the process-wide mapping. Keys compare exactly (case
// included); a key without an entry maps to itself, and so does every
// text while no mapping is installed (see mapped). Its loadable form is
// SHPFieldContentMappingQt.
class SHPFieldContentMapping {
public:
    SHPFieldContentMapping() = default;
    virtual ~SHPFieldContentMapping() = default;

    // Null until the vector-layer panel installs one.
    static SHPFieldContentMapping* instance();
    // Owned from then on; null removes the installed one.
    static void setInstance(std::unique_ptr<SHPFieldContentMapping> mapping);
    // The text through the installed mapping, unchanged without one.
    static std::wstring mapped(const std::wstring& text);

    // Fills the mapping from a file; false (nothing changed) when it cannot.
    virtual bool load(const std::string& fileName);

    void add(const std::wstring& content, const std::wstring& display) { m_table[content] = display; }
    // The display text entered for the text, or the text itself.
    std::wstring map(const std::wstring& text) const;
    std::wstring lookup(const std::wstring& text) const { return map(text); }
    std::size_t size() const { return m_table.size(); }

private:
    std::map<std::wstring, std::wstring> m_table;
};

// What the objects need to know of the terrain. The engine widget installs
// one; before that there is none.
class SHPTerrainInfo {
public:
    virtual ~SHPTerrainInfo() = default;
    // The current height query, or null.
    virtual HeightQuery* heightQuery() = 0;
    // The terrain's lowest and highest height at a scene point (cartesian,
    // not origin-relative); false when nothing is known there.
    virtual bool heightRange(const double scenePoint[3], float& minHeight, float& maxHeight) = 0;

    static SHPTerrainInfo* instance();
    // Not owned; null removes it.
    static void setInstance(SHPTerrainInfo* info);
};

} // namespace shp
