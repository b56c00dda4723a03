/*
 * Turns INI text into typed values and back. A parameter object carries a key, an optional default
 * and an optional validator; its get() hands the object to the free functions, which look up
 * name() in the store, convert the text and check the result. In get, a missing key gives the
 * default, or throws if there is none. An unreadable number or switch falls back to the default
 * with a warning, while a number outside its range throws. The templates are instantiated for a
 * fixed list of types at the end.
 */
#include "config/IniParameter.h"

#include "config/INIFile.h"
#include "foundation/TypeName.h"
#include "foundation/Vector.h"

#include <boost/lexical_cast.hpp>

#include "foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

namespace ini_parameters {

// Appears in the warning about a mistyped switch, as a short form of the words parseBoolText
// accepts.
const char* const kBoolTexts = "true/false, yes/no, 1/0";

// Case does not matter, so "Yes" and "TRUE" match, but blanks do: "yes " is refused. When the
// result is false, value is left untouched.
bool parseBoolText(const std::string& text, bool& value)
{
    static const char* const yes[] = { "1", "+1", "true", "yes" };
    static const char* const no[] = { "0", "+0", "-0", "false", "no" };
    // The length test comes first: it rejects prefixes such as "tru" and keeps std::equal from
    // running past the end of word. Only the text is lowered, so the words in both tables must be
    // lower case.
    auto matches = [&text](const char* word) {
        return text.size() == std::strlen(word)
            && std::equal(text.begin(), text.end(), word,
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    };
    for (const char* word : yes)
        if (matches(word)) {
            value = true;
            return true;
        }
    for (const char* word : no)
        if (matches(word)) {
            value = false;
            return true;
        }
    return false;
}

namespace {

// The whole text must convert to exactly one value.
template <typename T> T convert(const std::string& text)
{
    return boost::lexical_cast<T>(text);
}

// The text is returned unchanged, so empty text and blanks are valid string values.
template <> std::string convert<std::string>(const std::string& text)
{
    return text;
}

// Throws the same exception type as lexical_cast, so parse can handle a bad switch and a bad
// number in one catch.
template <> bool convert<bool>(const std::string& text)
{
    bool value = false;
    if (!parseBoolText(text, value))
        throw boost::bad_lexical_cast(typeid(std::string), typeid(bool));
    return value;
}

} // namespace

// ---- IniParameter ----

template <typename T>
IniParameter<T>::IniParameter(std::string key)
    : m_key(std::move(key))
{
}

template <typename T>
IniParameter<T>::IniParameter(std::string key, T defaultValue)
    : m_key(std::move(key))
    , m_default(std::move(defaultValue))
{
}

// The default is not checked against the validator, neither here nor when it is handed out; the
// validator applies to values converted from text.
template <typename T>
IniParameter<T>::IniParameter(std::string key, T defaultValue, Validator validator)
    : m_key(std::move(key))
    , m_validator(std::move(validator))
    , m_default(std::move(defaultValue))
{
}

template <typename T> IniParameter<T>::~IniParameter() = default;

// Returns a new heap object that the caller has to delete.
template <typename T> IniParameter<T>* IniParameter<T>::clone() const
{
    return new IniParameter<T>(*this);
}

template <typename T> std::string IniParameter<T>::name() const
{
    return m_key;
}

// Text that does not convert and a value the validator rejects both leave as std::runtime_error
// naming the key, so a caller cannot tell them apart by type. An empty validator accepts every
// value.
template <typename T> T IniParameter<T>::parse(const std::string& text) const
{
    T value;
    try {
        value = convert<T>(text);
    } catch (const boost::bad_lexical_cast& e) {
        throw std::runtime_error(
            "value of '" + name() + "' could not be converted to the correct type (" + e.what() + ")");
    }
    if (m_validator && !m_validator(value))
        throw std::runtime_error("value of '" + name() + "' out of valid range");
    return value;
}

// Throws when the parameter was built without a default, which is how get makes such a key
// mandatory.
template <typename T> T IniParameter<T>::defaultValue() const
{
    if (!m_default)
        throw std::runtime_error("no default value available for INI parameter '" + name() + "'");
    return *m_default;
}

// Default and validator are carried over to the copy. The copy is a plain IniParameter, so its
// name() is exactly the given key, even when the source is an LSIniParameter, and no localization
// is applied to it.
template <typename T> IniParameter<T> IniParameter<T>::withKey(const std::string& key) const
{
    IniParameter<T> copy(*this);
    copy.m_key = key;
    return copy;
}

template <typename T> IniParameter<T> IniParameter<T>::withSuffix(const std::string& suffix) const
{
    return withKey(name() + suffix);
}

template <typename T> T IniParameter<T>::get() const
{
    return ini_parameters::get(INIFile::instance(), *this);
}

template <typename T> T IniParameter<T>::get(const INIFile& store) const
{
    return ini_parameters::get(store, *this);
}

// ---- LSIniParameter ----

LSIniParameter::LSIniParameter(const IniParameter<std::string>& plain)
    : IniParameter<std::string>(plain)
{
}

LSIniParameter::LSIniParameter(std::string key)
    : IniParameter<std::string>(std::move(key))
{
}

LSIniParameter::LSIniParameter(std::string key, std::string defaultValue)
    : IniParameter<std::string>(std::move(key), std::move(defaultValue))
{
}

// Keeps the derived type, so the copy still localizes its name; the base version would create a
// plain IniParameter.
LSIniParameter* LSIniParameter::clone() const
{
    return new LSIniParameter(*this);
}

// Derived from the plain key on each call, so the stored key itself stays unlocalized.
std::string LSIniParameter::name() const
{
    return localizedKey(key());
}

// ---- store operations ----

template <typename T> T get(const INIFile& store, const IniParameter<T>& parameter)
{
    const std::string key = parameter.name();
    if (!store.hasKey(key))
        return parameter.defaultValue();
    const std::string text = store.getString(key);
    if constexpr (std::is_arithmetic_v<T>) {
        // A mistyped number ("10px") costs the setting, not the program:
        // with a default it is reported and the default taken. A value
        // outside its range still fails: that is the setting's contract.
        if (parameter.hasDefault()) {
            T value;
            // Calls convert directly because parse would turn bad text and a range error into the
            // same exception type, and only bad text may fall back. Empty text and a number too
            // large for T also end in this catch.
            try {
                value = convert<T>(text);
            } catch (const boost::bad_lexical_cast&) {
                const T fallback = parameter.defaultValue();
                logging::warning(logging::Important)
                    << "'" << key << " = " << text << "' is not a number: using " << fallback;
                return fallback;
            }
            if (parameter.validator() && !parameter.validator()(value))
                throw std::runtime_error("value of '" + key + "' out of valid range");
            return value;
        }
    }
    // Reached by non-arithmetic types and by numbers without a default; here text that does not
    // convert throws.
    return parameter.parse(text);
}

// A switch the user mistyped costs the switch, not the program: with a
// default the value is reported and the default taken.
template <> bool get<bool>(const INIFile& store, const IniParameter<bool>& parameter)
{
    const std::string key = parameter.name();
    if (!store.hasKey(key))
        return parameter.defaultValue();
    const std::string text = store.getString(key);
    // Without a default there is nothing to fall back to, so the error from parse goes to the
    // caller.
    if (!parameter.hasDefault())
        return parameter.parse(text);
    try {
        return parameter.parse(text);
    } catch (const std::runtime_error& e) {
        const bool fallback = parameter.defaultValue();
        logging::warning(logging::Important) << "'" << key << " = " << text << "' is not a yes/no value (" << kBoolTexts
                                             << "): using " << (fallback ? "true" : "false");
        return fallback;
    }
}

// The argument takes the place of the parameter's own default, which is not consulted, so a
// missing key does not throw even if the parameter has none. The argument is returned unvalidated,
// while stored text goes through parse.
std::string getOr(const INIFile& store, const IniParameter<std::string>& parameter, const std::string& defaultValue)
{
    const std::string key = parameter.name();
    if (!store.hasKey(key))
        return defaultValue;
    return parameter.parse(store.getString(key));
}

template <typename T> bool has(const INIFile& store, const IniParameter<T>& parameter)
{
    return store.hasKey(parameter.name());
}

// A bool is written as "1" or "0", which parseBoolText reads back. The validator is not consulted,
// so a range is enforced only on reading.
template <typename T> void set(INIFile& store, const IniParameter<T>& parameter, const T& value)
{
    store.setString(parameter.name(), boost::lexical_cast<std::string>(value));
}

namespace {
// minCount is a lower bound, not a limit: two stored texts with minCount 4 give two parsed and two
// filled values, while five texts give five values. One entry that parse rejects fails the whole
// list, even if the parameter has a default.
template <typename T, typename Fill>
std::vector<T> parameterList(const INIFile& store, const IniParameter<T>& parameter, Fill fill, std::size_t minCount)
{
    const std::vector<std::string> texts = store.getList(parameter.name());
    const std::size_t n = texts.size() > minCount ? texts.size() : minCount;
    std::vector<T> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        values.push_back(i < texts.size() ? parameter.parse(texts[i]) : fill());
    return values;
}
} // namespace

// The default is fetched only for places the list leaves empty, so a parameter without one throws
// only when the list is shorter than minCount.
template <typename T>
std::vector<T> getParameterList(const INIFile& store, const IniParameter<T>& parameter, std::size_t minCount)
{
    return parameterList(
        store, parameter, [&] { return parameter.defaultValue(); }, minCount);
}

template <typename T>
std::vector<T> getParameterList(
    const INIFile& store, const IniParameter<T>& parameter, const T& fillValue, std::size_t minCount)
{
    return parameterList(
        store, parameter, [&] { return fillValue; }, minCount);
}

std::string localizedKey(const std::string& key)
{
    return INIFile::localizedKey(key);
}

// The presence of the localized key decides, not its content; the plain key is read only when the
// localized one is missing.
std::string getLocalized(const INIFile& store, const IniParameter<std::string>& parameter)
{
    const std::string localized = localizedKey(parameter.name());
    if (store.hasKey(localized))
        return get(store, parameter.withKey(localized));
    return get(store, parameter);
}

// For the key "Title" and index 2, the localized form of "Title" with "_2" appended is tried
// first, then "Title_2", then the parameter's default, which throws if there is none. The suffix
// is added after localization, so it stands at the very end of the key.
std::string getIndexedLocalized(const INIFile& store, const IniParameter<std::string>& parameter, int index)
{
    const std::string suffix = "_" + std::to_string(index);
    const std::string localized = localizedKey(parameter.name()) + suffix;
    if (store.hasKey(localized))
        return get(store, parameter.withKey(localized));
    const std::string plain = parameter.name() + suffix;
    if (store.hasKey(plain))
        return get(store, parameter.withKey(plain));
    // An entry without a suffix stands for index 0 only; otherwise each missing index would return
    // that same text.
    if (index != 0)
        return parameter.defaultValue();
    return getLocalized(store, parameter);
}

// For floating-point values precision counts significant digits, not decimals: 3.14159 with
// precision 3 gives "3.14". Integers are not affected by it.
template <typename T> std::string valueToString(const T& value, int precision)
{
    std::stringstream stream;
    stream.precision(precision);
    stream << value;
    if (stream.fail())
        throw std::domain_error(
            std::string("Value conversion of type \"") + typeName(typeid(T)) + "\" to a string faild!");
    return stream.str();
}

// The types parameters exist for.
#define VELMAROK_INI_PARAMETER(T)                                                                                      \
    template class IniParameter<T>;                                                                                    \
    template T get<T>(const INIFile&, const IniParameter<T>&);                                                         \
    template bool has<T>(const INIFile&, const IniParameter<T>&);                                                      \
    template void set<T>(INIFile&, const IniParameter<T>&, const T&);                                                  \
    template std::vector<T> getParameterList<T>(const INIFile&, const IniParameter<T>&, std::size_t);                  \
    template std::vector<T> getParameterList<T>(const INIFile&, const IniParameter<T>&, const T&, std::size_t);        \
    template std::string valueToString<T>(const T&, int);

// The template bodies are in this source file, so a type has to be listed here before other
// sources can link against it. For bool, the get line has no effect, because the explicit
// specialization above already provides that function.
VELMAROK_INI_PARAMETER(int)
VELMAROK_INI_PARAMETER(unsigned int)
VELMAROK_INI_PARAMETER(long)
VELMAROK_INI_PARAMETER(long long)
VELMAROK_INI_PARAMETER(unsigned long long)
VELMAROK_INI_PARAMETER(bool)
VELMAROK_INI_PARAMETER(float)
VELMAROK_INI_PARAMETER(double)
VELMAROK_INI_PARAMETER(std::string)
VELMAROK_INI_PARAMETER(utils::HexNumber)
VELMAROK_INI_PARAMETER(Vector2<int>)
VELMAROK_INI_PARAMETER(Vector2<float>)
VELMAROK_INI_PARAMETER(Vector2<double>)
VELMAROK_INI_PARAMETER(Vector3<int>)
VELMAROK_INI_PARAMETER(Vector3<float>)
VELMAROK_INI_PARAMETER(Vector3<double>)
VELMAROK_INI_PARAMETER(Vector4<float>)
VELMAROK_INI_PARAMETER(Vector4<double>)
#undef VELMAROK_INI_PARAMETER

} // namespace ini_parameters
