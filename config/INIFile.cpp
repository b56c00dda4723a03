/*
 * Parses INI text into an ordered map of raw strings and resolves "${NAME}" references each time a
 * value is read. Plain files go through parseStream() and deciphered ones through parseText();
 * both hand single lines to parseLine(), which stores an entry or follows an include. The typed
 * getters convert what getString() returns, so they see expanded text. expand() and
 * lookupExpanded() call each other and share one Expansion, whose limits hold for the whole read.
 * m_openFiles mirrors the files being parsed, and OpenFileScope keeps it in step on early returns.
 */
#include "config/INIFile.h"

#include "config/IniCipherTable.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/Vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

namespace {

// A function-local static exists from its first use, so static initialisers in other source files
// can already reach the slot.
std::unique_ptr<INIFile>& instanceSlot()
{
    static std::unique_ptr<INIFile> store;
    return store;
}

// The current language code is set on the GUI thread and read by any
// thread that reads localized keys.
struct LanguageCode {
    std::mutex mutex;
    std::string code;
};

LanguageCode& languageCodeSlot()
{
    static LanguageCode slot;
    return slot;
}

// Keys whose values must not appear in log lines.
bool isSecretKey(const std::string& key)
{
    // Only ASCII letters are folded, independent of the locale. The words match anywhere in the
    // key, so "net/proxy_password_0" counts as secret.
    std::string upper(key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    for (const char* word : { "PASSWORD", "PASSWD", "SECRET", "TOKEN", "CREDENTIAL" }) {
        if (upper.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Canonical form of a path for recognising a file read twice; the path as
// given when it cannot be resolved.
std::string canonicalPath(const std::string& path)
{
    std::error_code ec;
    // Resolves links and dot segments, so "a/../b.ini" and "b.ini" compare equal when a is an
    // ordinary directory. The error_code form reports a file system failure in ec instead of
    // throwing.
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.string();
}

// Opens a text file; names written on Windows may use backslashes, and a
// name taken from an include line may carry trailing blanks. Only regular
// files are read: a device or pipe ("/dev/zero", a FIFO) could block or
// never end.
bool openText(const std::string& name, std::ifstream& in, std::string& opened)
{
    // Tried in order: the name as given, trimmed, then trimmed with slashes. "inc\a.ini " is thus
    // also looked up as "inc\a.ini" and "inc/a.ini", and a file whose real name contains a
    // backslash still wins over the converted name.
    std::string candidates[3] = { name, INIFile::trim(name), std::string() };
    candidates[2] = candidates[1];
    std::replace(candidates[2].begin(), candidates[2].end(), '\\', '/');
    for (const std::string& candidate : candidates) {
        if (candidate.empty())
            continue;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec))
            continue;
        in.open(candidate);
        if (in.is_open()) {
            opened = candidate;
            return true;
        }
        // A failed open leaves failbit set; it is cleared before the next candidate uses the same
        // stream.
        in.clear();
    }
    return false;
}

// Drops the carriage return of a CR LF line end.
void chopCarriageReturn(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// Keeps a file on the stack of open files for the life of the object.
class OpenFileScope {
public:
    OpenFileScope(std::vector<std::string>& stack, std::string path)
        : m_stack(stack)
    {
        m_stack.push_back(std::move(path));
    }
    ~OpenFileScope() { m_stack.pop_back(); }
    // A copy would pop the stack a second time and remove the entry of an outer file.
    OpenFileScope(const OpenFileScope&) = delete;
    OpenFileScope& operator=(const OpenFileScope&) = delete;

private:
    std::vector<std::string>& m_stack;
};

// The entry lines of an enciphered file's bytes, when they carry the header.
std::optional<std::string> bodyAfterHeader(const std::string& data, bool decipher, const std::string& header,
    std::string& error)
{
    std::optional<std::string> text = decipherIniText(data, decipher, error);
    if (!text)
        return std::nullopt;
    std::size_t lineEnd = text->find('\n');
    // The whole first line must equal the header. Without a line feed lineEnd is npos and the
    // entire text is compared, so a file holding just the header is accepted with an empty body.
    if (text->compare(0, lineEnd, header) != 0) {
        error = "not an enciphered INI file with the expected header (other header, other key word or damaged data)";
        return std::nullopt;
    }
    return lineEnd == std::string::npos ? std::string() : text->substr(lineEnd + 1);
}

} // namespace

// State of one read's expansion: the chain of names being expanded and the
// work done so far. Once stopped, every level returns its text as it is.
struct INIFile::Expansion {
    // Holds the ancestors of the text being expanded, not all names seen so far; a name is removed
    // again once its value is ready.
    std::vector<std::string> names;
    // Counts across all recursion levels, as they share this object by reference.
    std::size_t references = 0;
    bool stopped = false;
};

INIFile::INIFile() = default;

// m_openFiles is left out on purpose of its meaning: it describes a load in progress in the other
// object, and a copy has no files open.
INIFile::INIFile(const INIFile& other)
    : m_expandVariables(other.m_expandVariables), m_entries(other.m_entries), m_userSettings(other.m_userSettings)
{
}

INIFile& INIFile::operator=(const INIFile& other)
{
    if (this != &other) {
        m_expandVariables = other.m_expandVariables;
        m_entries = other.m_entries;
        m_userSettings = other.m_userSettings;
    }
    return *this;
}

INIFile::~INIFile() = default;

INIFile& INIFile::instance()
{
    std::unique_ptr<INIFile>& slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<INIFile>();
    return *slot;
}

// References obtained earlier from instance() dangle once the previous store is destroyed. Passing
// null empties the slot, and the next instance() call creates a plain INIFile.
void INIFile::setInstance(std::unique_ptr<INIFile> store)
{
    std::unique_ptr<INIFile>& slot = instanceSlot();
    if (store && store.get() == slot.get()) {
        // Already installed: keep it alive rather than destroy it twice.
        store.release();
        return;
    }
    slot = std::move(store);
}

void INIFile::setLanguageCode(const std::string& code)
{
    LanguageCode& slot = languageCodeSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.code = code;
}

std::string INIFile::languageCode()
{
    LanguageCode& slot = languageCodeSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    // The copy is made while the lock is held; a reference would let the caller read the string
    // while another thread assigns it.
    return slot.code;
}

std::string INIFile::localizedKey(const std::string& key)
{
    std::string code = languageCode();
    return code.empty() ? key : key + "_" + code;
}

std::string INIFile::getLocalizedString(const std::string& key) const
{
    // The key is built once, so the test and the read use the same language even if the code
    // changes in between.
    std::string localized = localizedKey(key);
    return hasKey(localized) ? getString(localized) : getString(key);
}

// The pointer refers into the map and holds until that entry is erased or the map is cleared or
// replaced. An entry with an empty value still counts as present.
const std::string* INIFile::find(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

bool INIFile::hasKey(const std::string& key) const { return find(key) != nullptr; }

bool INIFile::hasIndexedKey(const std::string& key) const { return hasKey(key + "_0"); }

std::string INIFile::getString(const std::string& key) const
{
    const std::string* raw = find(key);
    if (!raw)
        return std::string();
    if (!m_expandVariables)
        return *raw;
    Expansion state;
    // The key itself opens the chain, so "A = x${A}" is caught at its first reference and reads as
    // "x${A}".
    state.names.push_back(key);
    return expand(*raw, state);
}

std::string INIFile::getStringOr(const std::string& key, const std::string& defaultValue) const
{
    return hasKey(key) ? getString(key) : defaultValue;
}

// atoi takes the leading number and ignores the rest: "12px" gives 12, while "abc" and a missing
// key give 0.
int INIFile::getInt(const std::string& key) const { return std::atoi(getString(key).c_str()); }

std::string INIFile::getStringOr(const ini_parameters::IniParameter<std::string>& key) const
{
    return getStringOr(key.key(), key.defaultValue());
}

int INIFile::getIntClamped(const ini_parameters::IniParameter<int>& key, int min, int max) const
{
    return getIntClamped(key.key(), key.defaultValue(), min, max);
}

bool INIFile::getBoolOr(const ini_parameters::IniParameter<bool>& key) const
{
    return getBoolOr(key.key(), key.defaultValue());
}

float INIFile::getFloatOr(const ini_parameters::IniParameter<float>& key) const
{
    return getFloatOr(key.key(), key.defaultValue());
}

double INIFile::getDoubleOr(const ini_parameters::IniParameter<double>& key) const
{
    return getDoubleOr(key.key(), key.defaultValue());
}

int INIFile::getIntClamped(const std::string& key, int defaultValue, int min, int max) const
{
    if (!hasKey(key))
        return defaultValue;
    int value = getInt(key);
    // With default 5 and range 1 to 10, a stored 99 becomes 10. With default -1 and range 0 to 10,
    // the 99 is returned unchanged. The condition also implies min <= max, which std::clamp
    // requires.
    if (min <= defaultValue && defaultValue <= max)
        value = std::clamp(value, min, max);
    return value;
}

namespace {

// The yes/no words and digits of a bool setting, or any whole integer (not
// 0 is true); nothing for other texts.
std::optional<bool> boolOf(const std::string& text)
{
    bool value = false;
    if (ini_parameters::parseBoolText(text, value))
        return value;
    // strtol would consume nothing here and stop at the terminator, which the test below would
    // take for a valid 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The number must reach the end of the text: "12" is true and "0" is false, but "12x" has no
    // value.
    if (end && *end == '\0')
        return number != 0;
    return std::nullopt;
}

// A missing key gives the default silently; a present text that boolOf() cannot read gives it with
// a warning.
bool boolOr(const INIFile& store, const std::string& key, bool defaultValue)
{
    if (!store.hasKey(key))
        return defaultValue;
    const std::string text = store.getString(key);
    // This tests whether the text was recognised, not what it said, so a recognised "0" returns
    // false rather than the default.
    if (const std::optional<bool> value = boolOf(text))
        return *value;
    logging::warning(logging::Important) << "'" << key << " = " << text << "' is not a yes/no value ("
                                         << ini_parameters::kBoolTexts << "): using "
                                         << (defaultValue ? "true" : "false");
    return defaultValue;
}

} // namespace

bool INIFile::getBool(const std::string& key) const { return boolOr(*this, key, false); }

bool INIFile::getBoolOr(const std::string& key, bool defaultValue) const
{
    return boolOr(*this, key, defaultValue);
}

// As with getInt(), a leading number is enough: "2.5m" reads as 2.5, and text without one as 0.
float INIFile::getReal(const std::string& key) const
{
    return static_cast<float>(std::atof(getString(key).c_str()));
}

float INIFile::getFloatOr(const std::string& key, float defaultValue) const
{
    return hasKey(key) ? getReal(key) : defaultValue;
}

double INIFile::getDouble(const std::string& key) const { return std::atof(getString(key).c_str()); }

double INIFile::getDoubleOr(const std::string& key, double defaultValue) const
{
    return hasKey(key) ? getDouble(key) : defaultValue;
}

namespace {

Vector3<double> readVector3d(const std::string& text)
{
    Vector3<double> vector(0.0, 0.0, 0.0);
    std::istringstream in(text);
    // Keeps the point as decimal separator whatever global locale the program has set.
    in.imbue(std::locale::classic());
    in >> vector;
    return vector;
}

} // namespace

Vector3<double> INIFile::getVector3d(const std::string& key) const
{
    return readVector3d(getString(key));
}

// The fallback stands in for a missing key alone; a present but unreadable value does not bring it
// in.
Vector3<double> INIFile::getVector3dOr(const std::string& key, const Vector3<double>& fallback) const
{
    return hasKey(key) ? getVector3d(key) : fallback;
}

void INIFile::getVector3dList(std::vector<Vector3<double>>& list, const std::string& key) const
{
    list.clear();
    for (const std::string& text : getList(key))
        list.push_back(readVector3d(text));
}

std::vector<Vector3<double>> INIFile::getPaddedVector3dList(
    const std::string& key, const Vector3<double>& fill, std::size_t count) const
{
    std::vector<Vector3<double>> list;
    getVector3dList(list, key);
    // Pads but does not cut: five stored vectors stay five when count is 3.
    if (list.size() < count)
        list.resize(count, fill);
    return list;
}

// The text is stored as given, neither trimmed nor expanded; references in it are resolved when
// the key is read.
bool INIFile::setString(const std::string& key, const std::string& value)
{
    m_entries[key] = value;
    return true;
}

bool INIFile::setInt(const std::string& key, int value) { return setString(key, std::to_string(value)); }

bool INIFile::erase(const std::string& key) { return m_entries.erase(key) > 0; }

std::vector<std::string> INIFile::getList(const std::string& key) const
{
    std::vector<std::string> list;
    getList(key, list);
    return list;
}

void INIFile::getList(const std::string& key, std::vector<std::string>& list) const
{
    list.clear();
    // A gap ends the list: KEY_0, KEY_1 and KEY_3 give two elements. Indices are tried without
    // leading zeros, so KEY_00 is not found.
    for (std::size_t i = 0;; ++i) {
        std::string element = key + "_" + std::to_string(i);
        if (!hasKey(element))
            break;
        list.push_back(getString(element));
    }
    // A plain KEY is ignored as soon as KEY_0 exists.
    if (list.empty() && hasKey(key))
        list.push_back(getString(key));
}

std::vector<std::string> INIFile::keys() const
{
    std::vector<std::string> result;
    result.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        result.push_back(entry.first);
    return result;
}

std::vector<std::string> INIFile::keySuffixes(const INIFile& store, const std::string& prefix)
{
    std::vector<std::string> result;
    // Keys sharing a prefix are neighbours in the sorted map, so the scan starts at the first
    // candidate and may stop at the first mismatch.
    for (auto it = store.m_entries.lower_bound(prefix);
         it != store.m_entries.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string rest = it->first.substr(prefix.size());
        // An empty rest passes too, as it contains no character other than a digit. For prefix
        // "A_", the keys "A_", "A_10", "A_2" and "A_x" give "", "10" and "2".
        if (rest.find_first_not_of("0123456789") == std::string::npos)
            result.push_back(rest);
    }
    // The map's order is already the text order.
    return result;
}

std::set<std::string> INIFile::baseKeys() const
{
    std::set<std::string> result;
    for (const auto& entry : m_entries) {
        const std::string& key = entry.first;
        std::size_t underscore = key.rfind('_');
        // Looks at the part after the last underscore: "A_1_0" has the base "A_1", and "A_" has no
        // index at all.
        if (underscore != std::string::npos && underscore + 1 < key.size()
            && key.find_first_not_of("0123456789", underscore + 1) == std::string::npos) {
            std::string base = key.substr(0, underscore);
            // LIST_0 and LIST_1 fold to one LIST, while SIZE_3 without a SIZE_0 is an ordinary key
            // and keeps its full name.
            if (hasIndexedKey(base)) {
                result.insert(base);
                continue;
            }
        }
        result.insert(key);
    }
    return result;
}

void INIFile::clear()
{
    m_entries.clear();
    m_userSettings.clear();
}

std::string INIFile::trim(const std::string& text)
{
    std::size_t end = text.find_last_not_of("\r\t ");
    if (end == std::string::npos)
        return std::string();
    std::size_t begin = text.find_first_not_of("\t ");
    // A leading carriage return stays; begin <= end holds as the character at
    // end is neither tab nor blank.
    return text.substr(begin, end - begin + 1);
}

// The order of the tests matters: comments, includes and section headers are recognised first, so
// they also work inside USER_SETTINGS, where any other nonblank line is taken whole as a name.
void INIFile::parseLine(const std::string& line, std::string& section)
{
    std::size_t first = line.find_first_not_of("\t ");
    if (first == std::string::npos)
        return;

    if (line[first] == '#') {
        static const char kInclude[] = "#!include ";
        const std::size_t includeLength = sizeof kInclude - 1;
        // The blank after the word is part of the match; "#!include" followed by a tab is an
        // ordinary comment.
        if (line.compare(first, includeLength, kInclude) == 0)
            include(line.substr(first + includeLength));
        return;
    }

    if (line[first] == '[') {
        std::size_t close = line.find(']', first + 1);
        // For "[NET]" at the line start close is 4 and the length 3. Without a closing bracket the
        // rest of the line is the name, and text after the bracket is ignored.
        std::size_t length = close == std::string::npos ? std::string::npos : close - first - 1;
        std::string name = trim(line.substr(first + 1, length));
        section = name == "GLOBAL" ? std::string() : name;
        return;
    }

    if (section == "USER_SETTINGS") {
        m_userSettings.insert(trim(line));
        return;
    }

    std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // Inside NETWORK, "PORT = 80" is stored as "NETWORK/PORT".
    if (!section.empty())
        key = section + "/" + key;

    // The last assignment wins, so an entry after an include line overrides the included file, and
    // one before it can be overridden.
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        m_entries.emplace(std::move(key), std::move(value));
        return;
    }
    // Checking the log level first spares the key scan when the message would not be written.
    if (it->second != value && logging::warningEnabled(logging::Verbose)) {
        bool secret = isSecretKey(key);
        logging::warning(logging::Verbose)
            << "INIFile: conflicting entries, overwriting key " << key << " with value "
            << (secret ? "(hidden)" : value) << ", old setting was " << (secret ? "(hidden)" : it->second);
    }
    it->second = std::move(value);
}

// The name is used as written, so a relative one is resolved against the working directory of the
// process, not the directory of the including file.
void INIFile::include(const std::string& name)
{
    std::ifstream in;
    std::string opened;
    if (!openText(name, in, opened))
        return; // a missing include is skipped without a message

    std::string canonical = canonicalPath(opened);
    // Just the files still being read are compared, so two files may each include a common third
    // one; it is then parsed twice.
    if (std::find(m_openFiles.begin(), m_openFiles.end(), canonical) != m_openFiles.end()) {
        logging::error() << "INIFile: include of " << name
                         << " skipped: the file is already being read (it includes itself, directly or through "
                            "other files)";
        return;
    }
    // The file given to load() occupies a level too: with 32 files open, the next include is
    // skipped.
    if (m_openFiles.size() >= kMaxIncludeDepth) {
        logging::error() << "INIFile: include of " << name << " skipped: includes nested deeper than "
                         << kMaxIncludeDepth << " files";
        return;
    }
    // Must stay in scope during the parse below, or an include leading back to this file would go
    // unnoticed.
    OpenFileScope scope(m_openFiles, canonical);
    parseStream(in);
}

void INIFile::parseStream(std::istream& in)
{
    // Local to this stream: sections of an included file do not leak into the including one, whose
    // own section continues after the include line.
    std::string section;
    std::string line;
    while (std::getline(in, line)) {
        chopCarriageReturn(line);
        parseLine(line, section);
    }
}

void INIFile::parseText(const std::string& text)
{
    std::string section;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find('\n', begin);
        // Text ending in a line feed yields one last empty piece, which parseLine() ignores.
        parseLine(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin), section);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
}

// The old entries go before the first line is parsed, and the afterLoad() hook runs when the new
// ones are complete.
bool INIFile::loadFromStream(std::istream& in)
{
    m_entries.clear();
    parseStream(in);
    afterLoad();
    return true;
}

bool INIFile::load(const std::string& path, bool enciphered, const std::string& header)
{
    if (enciphered)
        return loadEncrypted(path, header);
    std::ifstream in;
    std::string opened;
    // Fails before anything is cleared, so a missing file leaves the store as it was.
    if (!openText(path, in, opened))
        return false;
    // Registers the outermost file, so that an include of it from within is detected.
    OpenFileScope scope(m_openFiles, canonicalPath(opened));
    return loadFromStream(in);
}

// References are written unexpanded. Section names stay in the keys: "NETWORK/PORT = 80" has no
// section line above it and reads back to the same key. User-settings names are not written.
void INIFile::toText(std::ostream& out) const
{
    for (const auto& entry : m_entries)
        out << entry.first << " = " << entry.second << '\n';
}

bool INIFile::save(const std::string& path, bool enciphered, const std::string& header) const
{
    if (enciphered)
        return saveEncrypted(path, header);
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return false;
    toText(out);
    // Forces buffered text out so that a write error, such as a full disk, shows in the result;
    // the destructor would drop it.
    out.flush();
    return static_cast<bool>(out);
}

void INIFile::afterLoad() { }

std::optional<std::string> INIFile::readWholeFile(const std::string& path)
{
    std::error_code ec;
    // On some platforms a directory can be opened as a stream, so it is ruled out first.
    if (std::filesystem::is_directory(path, ec))
        return std::nullopt;
    // Binary mode keeps the measured size equal to the number of bytes read, without line end
    // translation.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg() gives -1 on failure; that is tested before the cast, which would turn it into a huge
    // number.
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxWholeFileBytes)
        return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::string data(static_cast<std::size_t>(size), '\0');
    // An empty file is a success and gives an empty string, not nullopt.
    if (size > 0 && !in.read(&data[0], size))
        return std::nullopt;
    return data;
}

std::string INIFile::expandVariables(const std::string& text) const
{
    // The chain starts empty because the text belongs to no key. The store's expansion switch is
    // not consulted for this text.
    Expansion state;
    return expand(text, state);
}

std::string INIFile::lookupExpanded(const std::string& key, Expansion& state) const
{
    const std::string* raw = find(key);
    // A reference to an unknown name thus disappears from the text: "a${NOPE}b" becomes "ab".
    if (!raw)
        return std::string();
    return m_expandVariables ? expand(*raw, state) : *raw;
}

// Works in place, innermost reference first. With N = 2, "${A_${N}}" closes N first and becomes
// "${A_2}"; scanning resumes at the 2, and the outer brace then looks up A_2.
std::string INIFile::expand(const std::string& text, Expansion& state) const
{
    std::string s = text;
    std::vector<std::size_t> open; // positions of the "${" not yet closed
    std::size_t i = 0;
    while (i < s.size() && !state.stopped) {
        char c = s[i];
        if (c == '$' && i + 1 < s.size() && s[i + 1] == '{') {
            if (open.size() > kMaxOpenReferences) {
                logging::error() << "Maximum recursion depth reached...";
                state.stopped = true;
                break;
            }
            open.push_back(i);
            i += 2;
            continue;
        }
        // A closing brace with no open reference is plain text.
        if (c != '}' || open.empty()) {
            ++i;
            continue;
        }

        std::size_t begin = open.back();
        open.pop_back();
        // For "${AB}" begin is 0 and i is 4, which leaves two characters. Blanks inside the braces
        // do not count.
        std::string name = trim(s.substr(begin + 2, i - begin - 2));

        // Side by side, "${A}${A}" is no cycle, as A has left the chain before the second one is
        // reached.
        if (std::find(state.names.begin(), state.names.end(), name) != state.names.end()) {
            std::ostringstream chain;
            for (const std::string& n : state.names)
                chain << n << " -> ";
            chain << name;
            logging::error() << "INIFile: variable reference cycle " << chain.str() << "; ${" << name
                             << "} left unexpanded";
            state.stopped = true;
            break;
        }
        if (state.names.size() >= kMaxLookupDepth) {
            logging::error() << "Maximum recursion depth reached...";
            state.stopped = true;
            break;
        }
        // Depth alone does not bound the work: if each value names the next one twice, n levels
        // need about 2^n lookups. This shared count ends that.
        if (++state.references > kMaxReferencesPerRead) {
            logging::error() << "INIFile: variable expansion stopped after " << kMaxReferencesPerRead
                             << " references";
            state.stopped = true;
            break;
        }

        // The name must be on the chain while its value is expanded, and off it afterwards.
        state.names.push_back(name);
        // If the expansion stops inside, the partial value is still inserted: with A = x${B} and B
        // = y${A}, reading A gives "xy${A}".
        std::string value = lookupExpanded(name, state);
        state.names.pop_back();

        std::size_t referenceLength = i - begin + 1;
        // Checked before the text grows. The subtraction cannot wrap, as the reference is a part
        // of s.
        if (s.size() - referenceLength + value.size() > kMaxExpandedBytes) {
            logging::error() << "INIFile: variable expansion stopped: the text would exceed " << kMaxExpandedBytes
                             << " bytes";
            state.stopped = true;
            break;
        }
        // Positions left in open lie before begin, so the replacement does not shift them.
        s.replace(begin, referenceLength, value);
        // Scanning goes on at the start of the inserted value.
        i = begin;
    }
    return s;
}

bool INIFile::saveEncrypted(const std::string& path, const std::string& header) const
{
    std::ostringstream text;
    text << (header.empty() ? iniCipherSettings().defaultHeader : header) << '\n';
    toText(text);
    // Enciphering comes before the file is opened, so a failure here leaves an existing file
    // untouched.
    std::optional<std::string> data = encipherIniText(text.str());
    if (!data)
        return false;
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.write(data->data(), static_cast<std::streamsize>(data->size()));
    out.flush();
    return static_cast<bool>(out);
}

bool INIFile::loadEncrypted(const std::string& path, const std::string& header, CipherForm form)
{
    std::optional<std::string> data = readWholeFile(path);
    if (!data)
        return false;
    const std::string& expected = header.empty() ? iniCipherSettings().defaultHeader : header;
    std::string error;
    std::optional<std::string> body;
    // Either tries the enciphered form first and the merely compressed one if that yields no body;
    // the error logged below is from the last attempt.
    if (form != CipherForm::CompressedOnly)
        body = bodyAfterHeader(*data, true, expected, error);
    if (!body && form != CipherForm::Enciphered)
        body = bodyAfterHeader(*data, false, expected, error);
    // Up to this point the store is unchanged, so a wrong header or damaged data costs no entries.
    if (!body) {
        logging::error() << "INIFile::loadEncrypted: " << path << ": " << error;
        return false;
    }
    OpenFileScope scope(m_openFiles, canonicalPath(path));
    // Nothing is cleared first: the file's entries join those present and replace equal keys.
    parseText(*body);
    afterLoad();
    return true;
}

std::string int_to_string(int value)
{
    std::ostringstream out;
    out << value;
    return out ? out.str() : std::string();
}
