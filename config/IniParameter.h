#pragma once
// Typed configuration settings.
//
// Every setting a module reads is declared once, as a global next to the
// code that uses it, with its key, its type, an optional default and for
// integers an optional range:
//
//   static const ini_parameters::IniParameter<int> tileBudget("CACHE/TILE_BUDGET", 64,
//                                                             ini_parameters::MinMaxValidator(1, 4096));
//   ...
//   const int budget = tileBudget.get(); // the process-wide INIFile
//
// A read looks the key up again every time: a missing key gives the default
// (and throws without one), a present one is expanded, converted (the whole
// text must form one value) and passed through the validator. Failures are
// std::runtime_error naming the key:
//   "value of 'KEY' could not be converted to the correct type (...)"
//   "value of 'KEY' out of valid range"
//   "no default value available for INI parameter 'KEY'"
//
// Types: int, unsigned int, long, long long, unsigned long long, bool ("1",
// "+1", "true", "yes" and "0", "+0", "-0", "false", "no", the words in any
// case), float, double, std::string, utils::HexNumber and the vector types
// (text form "(x, y, z)"). A bool with a default that reads as none of
// these is logged as a warning and gives its default; without a default it
// throws like the other types.
//
// Parameters are immutable after static initialisation, so reading one needs
// no lock; the store's rules apply to the read itself.

#include "config/HexNumber.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class INIFile;

namespace ini_parameters {

// Clamps an int into [min, max] (first down to max, then up to min); never refuses.
struct MinMaxValidator {
    int min;
    int max;
    MinMaxValidator(int minimum, int maximum)
        : min(minimum)
        , max(maximum)
    {
    }
    bool operator()(int& value) const
    {
        if (value > max)
            value = max;
        if (value < min)
            value = min;
        return true;
    }
};

template <typename T> class IniParameter {
public:
    // May change the value in place; false means "out of range".
    using Validator = std::function<bool(T&)>;

    // Without a default: reading a missing key throws.
    explicit IniParameter(std::string key);
    IniParameter(std::string key, T defaultValue);
    IniParameter(std::string key, T defaultValue, Validator validator);
    IniParameter(const IniParameter&) = default;
    IniParameter& operator=(const IniParameter&) = default;
    virtual ~IniParameter();

    // A copy of the same kind.
    virtual IniParameter* clone() const;
    // The key the parameter is read under.
    virtual std::string name() const;
    // Text to value: conversion, then the validator.
    virtual T parse(const std::string& text) const;

    // The declared default (not validated); throws without one.
    T defaultValue() const;
    bool hasDefault() const { return m_default.has_value(); }
    const std::string& key() const { return m_key; }
    const Validator& validator() const { return m_validator; }

    // The same parameter under another key, or under name() plus a suffix;
    // validator and default are kept.
    IniParameter<T> withKey(const std::string& key) const;
    IniParameter<T> withSuffix(const std::string& suffix) const;

    // Reads the parameter from the process-wide store or from the given one.
    T get() const;
    T get(const INIFile& store) const;

private:
    std::string m_key;
    Validator m_validator;
    std::optional<T> m_default;
};

// A language-specific text setting: read under its key, "_" and the code of
// the current language ("TITLE_IT"); no fallback to the plain key.
class LSIniParameter : public IniParameter<std::string> {
public:
    explicit LSIniParameter(const IniParameter<std::string>& plain);
    explicit LSIniParameter(std::string key);
    LSIniParameter(std::string key, std::string defaultValue);

    LSIniParameter* clone() const override;
    std::string name() const override;
};

// ---- reading and writing through a store ----

// The yes/no texts a bool setting accepts (see above); false leaves value
// alone. kBoolTexts lists them for messages.
bool parseBoolText(const std::string& text, bool& value);
extern const char* const kBoolTexts;

// The parameter's value: its default when the key is missing.
template <typename T> T get(const INIFile& store, const IniParameter<T>& parameter);
template <> bool get<bool>(const INIFile& store, const IniParameter<bool>& parameter);
// As get, but a missing key gives the caller's default.
std::string getOr(const INIFile& store, const IniParameter<std::string>& parameter, const std::string& defaultValue);
// Whether the store holds the parameter's key.
template <typename T> bool has(const INIFile& store, const IniParameter<T>& parameter);
// Stores the value's text under the parameter's key.
template <typename T> void set(INIFile& store, const IniParameter<T>& parameter, const T& value);

// The list KEY_0, KEY_1, ... (or KEY alone) of the parameter, each element
// parsed, filled up to minCount with the parameter's default (throws
// without one) or with the given fill value.
template <typename T>
std::vector<T> getParameterList(const INIFile& store, const IniParameter<T>& parameter, std::size_t minCount);
template <typename T>
std::vector<T> getParameterList(
    const INIFile& store, const IniParameter<T>& parameter, const T& fillValue, std::size_t minCount);

// key + "_" + the current language code, or key alone when the code is empty.
std::string localizedKey(const std::string& key);
// The value under the localized key when the store has it, else get().
std::string getLocalized(const INIFile& store, const IniParameter<std::string>& parameter);
// Element index of a localized list: KEY_<lang>_<i>, else KEY_<i>, else the
// default (index 0: getLocalized).
std::string getIndexedLocalized(const INIFile& store, const IniParameter<std::string>& parameter, int index);

// The value written to a text stream with the given precision (callers pass
// 12). Throws std::domain_error when the stream fails.
template <typename T> std::string valueToString(const T& value, int precision);

} // namespace ini_parameters
