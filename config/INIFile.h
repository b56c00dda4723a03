#pragma once
// The key/value store of the configuration.
//
// A key is a section name and the key text joined by a slash
// ("NETWORK/PROXY_SERVER_PORT"); keys read outside every section have no
// prefix. Values are kept as the raw text of the file and expanded at every
// read: "${NAME}" is replaced by the (expanded) value of NAME. Nothing is
// cached, so a later setString() of a referenced key shows in later reads.
//
// Syntax of a line:
//   [SECTION]            current section ("[GLOBAL]" means none)
//   KEY = VALUE          entry; the first "=" splits, both sides trimmed
//   # comment            ignored
//   #!include FILE       FILE's lines are parsed here (plain text, own sections)
// Lines in the section USER_SETTINGS are collected as names, not entries.
//
// The store has no lock: it is filled during start-up and by explicit loads,
// and read from any thread afterwards. The process-wide store is created on
// the first instance() call, which must happen during single-threaded
// start-up.

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

template <typename T> struct Vector3;

namespace ini_parameters {
template <typename T> class IniParameter;
}

class INIFile {
public:
    // Keys are ordered byte-wise (bytes compared as unsigned), which is what
    // std::string's ordering does.
    using EntryMap = std::map<std::string, std::string>;

    INIFile();
    INIFile(const INIFile& other);
    INIFile& operator=(const INIFile& other);
    virtual ~INIFile();

    // The process-wide store; a plain INIFile is created on first use.
    static INIFile& instance();
    // Installs a new process-wide store and destroys the previous one.
    static void setInstance(std::unique_ptr<INIFile> store);

    // Language-specific keys are the key, "_" and the code of the current
    // language ("HELP_PAGE_EN"). The language manager sets the code when it
    // switches languages; until then it is empty and keys stay as they are.
    static void setLanguageCode(const std::string& code);
    static std::string languageCode();
    static std::string localizedKey(const std::string& key);
    // The value under the localized key when the store has it, else under
    // the key itself ("" when neither exists).
    std::string getLocalizedString(const std::string& key) const;

    // Single keys. Every read expands the raw value first.
    bool hasKey(const std::string& key) const;
    bool hasIndexedKey(const std::string& key) const; // key + "_0" exists
    std::string getString(const std::string& key) const;
    std::string getStringOr(const std::string& key, const std::string& defaultValue) const;
    int getInt(const std::string& key) const;
    // Clamps into [min, max] only when min <= defaultValue <= max; a missing
    // key gives the default unclamped.
    int getIntClamped(const std::string& key, int defaultValue, int min, int max) const;
    bool getBool(const std::string& key) const;
    bool getBoolOr(const std::string& key, bool defaultValue) const;
    float getReal(const std::string& key) const;
    float getFloatOr(const std::string& key, float defaultValue) const;
    double getDouble(const std::string& key) const;
    double getDoubleOr(const std::string& key, double defaultValue) const;

    // The same reads of a declared key (IniParameter.h: the key lists
    // declare every key once, with its default): the store's lenient
    // reading above, under the declaration's key and with its default.
    std::string getStringOr(const ini_parameters::IniParameter<std::string>& key) const;
    int getIntClamped(const ini_parameters::IniParameter<int>& key, int min, int max) const;
    bool getBoolOr(const ini_parameters::IniParameter<bool>& key) const;
    float getFloatOr(const ini_parameters::IniParameter<float>& key) const;
    double getDoubleOr(const ini_parameters::IniParameter<double>& key) const;
    // Presence, raw text and list of a declared key, whatever its type.
    template <typename T> bool hasKey(const ini_parameters::IniParameter<T>& key) const { return hasKey(key.key()); }
    template <typename T> bool hasIndexedKey(const ini_parameters::IniParameter<T>& key) const
    {
        return hasIndexedKey(key.key());
    }
    template <typename T> std::string getString(const ini_parameters::IniParameter<T>& key) const
    {
        return getString(key.key());
    }
    template <typename T> std::vector<std::string> getList(const ini_parameters::IniParameter<T>& key) const
    {
        return getList(key.key());
    }

    bool setString(const std::string& key, const std::string& value);
    bool setInt(const std::string& key, int value);
    bool erase(const std::string& key);

    // KEY_0, KEY_1, ... up to the first missing index; else KEY alone when it
    // exists; else empty. The second form empties the given list first.
    std::vector<std::string> getList(const std::string& key) const;
    void getList(const std::string& key, std::vector<std::string>& list) const;

    // 3D vectors written as a separator character before, between and after
    // three numbers: "(1, 2, 3)". A value that does not read gives (0, 0, 0).
    Vector3<double> getVector3d(const std::string& key) const;
    Vector3<double> getVector3dOr(const std::string& key, const Vector3<double>& fallback) const;
    // Empties the list, then the vectors of KEY_0, KEY_1, ...; else KEY alone
    // when it exists.
    void getVector3dList(std::vector<Vector3<double>>& list, const std::string& key) const;
    // The same list, padded with the fill value up to count elements.
    std::vector<Vector3<double>> getPaddedVector3dList(
        const std::string& key, const Vector3<double>& fill, std::size_t count) const;

    std::vector<std::string> keys() const;
    // Every key, with indexed list keys (KEY_<digits> where KEY_0 exists)
    // folded to KEY.
    std::set<std::string> baseKeys() const;
    // For every key of the store that begins with the prefix, the rest of
    // the key when it is empty or all decimal digits; sorted as text (so
    // "10" comes before "2").
    static std::vector<std::string> keySuffixes(const INIFile& store, const std::string& prefix);
    const EntryMap& entries() const { return m_entries; }
    const std::set<std::string>& userSettings() const { return m_userSettings; }
    bool expandsVariables() const { return m_expandVariables; }

    // Removes all entries and user-settings names.
    void clear();

    // Plain load: replaces all entries with the file's. Enciphered load: adds
    // the file's entries to those present. False when the file cannot be
    // read (or, enciphered, does not carry the header).
    bool load(const std::string& path, bool enciphered = false, const std::string& header = std::string());
    // Removes all entries (user-settings names stay), parses every line,
    // calls afterLoad(); true.
    bool loadFromStream(std::istream& in);
    // Plain save writes one "KEY = raw value" line per entry; false when the
    // file cannot be created or written.
    bool save(const std::string& path, bool enciphered = false, const std::string& header = std::string()) const;
    // Every entry as "KEY = raw value" and a line feed, in key order.
    void toText(std::ostream& out) const;
    // Applies one line of INI text; section is the caller's current section.
    void parseLine(const std::string& line, std::string& section);

    // Enciphered files: a header line and the entry lines, compressed and
    // passed through the INI cipher (see IniCipherTable.h). An empty header
    // stands for the default header. A file written before the ciphers were
    // installed is only compressed; form says which forms a load accepts.
    enum class CipherForm { Enciphered, CompressedOnly, Either };
    bool saveEncrypted(const std::string& path, const std::string& header) const;
    bool loadEncrypted(const std::string& path, const std::string& header, CipherForm form = CipherForm::Enciphered);

    // The whole file, or nothing when it cannot be read.
    virtual std::optional<std::string> readWholeFile(const std::string& path);

    // Returns the text with every "${NAME}" reference replaced. Chains that
    // lead back to a name being expanded, nesting deeper than 256 and
    // runaway growth stop with an error line; the text is then returned as
    // far as it was expanded.
    std::string expandVariables(const std::string& text) const;

    // Removes carriage returns, tabs and blanks from the end, tabs and blanks
    // from the start.
    static std::string trim(const std::string& text);

    // Guards against runaway input.
    static constexpr std::size_t kMaxOpenReferences = 256; // open "${" in one text
    static constexpr std::size_t kMaxLookupDepth = 256; // names expanded inside names
    static constexpr std::size_t kMaxReferencesPerRead = 4096;
    static constexpr std::size_t kMaxExpandedBytes = 1u << 20;
    static constexpr std::size_t kMaxIncludeDepth = 32;
    static constexpr std::size_t kMaxWholeFileBytes = 256u << 20;

protected:
    // Called after every completed load; does nothing here.
    virtual void afterLoad();

private:
    struct Expansion;
    std::string expand(const std::string& text, Expansion& state) const;
    std::string lookupExpanded(const std::string& key, Expansion& state) const;
    const std::string* find(const std::string& key) const;
    void include(const std::string& name);
    void parseStream(std::istream& in);
    void parseText(const std::string& text);

    bool m_expandVariables = true;
    EntryMap m_entries;
    std::set<std::string> m_userSettings;
    // Canonical paths of the files being read, outermost first; guards
    // against files that include themselves.
    std::vector<std::string> m_openFiles;
};

// The decimal text of an int; "" when the conversion fails.
std::string int_to_string(int value);
