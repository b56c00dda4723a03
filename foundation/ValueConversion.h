#pragma once
// Text to number and back through the standard streams, with the messages
// every reader of numeric text reports:
//
//   double d = stringToValue<double>(" 12abc");      // 12: blanks skipped, the rest ignored
//   std::string s = valueToString<double>(-3.1, 12); // "-3.1": printf's %.12g
//
// A failure throws std::domain_error:
//   String conversion "abc" to a value of type "double" failed!
//   Value conversion of type "double" to a string faild!

#include <ios>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace value_conversion_detail {

template <typename T>
struct TypeText;
template <>
struct TypeText<double> {
    static const char* name() { return "double"; }
};
template <>
struct TypeText<float> {
    static const char* name() { return "float"; }
};
template <>
struct TypeText<int> {
    static const char* name() { return "int"; }
};
template <>
struct TypeText<unsigned int> {
    static const char* name() { return "unsigned int"; }
};

} // namespace value_conversion_detail

template <typename T>
T stringToValue(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value {};
    in >> value;
    if (in.fail())
        throw std::domain_error("String conversion \"" + text + "\" to a value of type \""
            + value_conversion_detail::TypeText<T>::name() + "\" failed!");
    return value;
}

template <typename T>
std::string valueToString(T value, int precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    if (out.fail())
        throw std::domain_error(std::string("Value conversion of type \"") + value_conversion_detail::TypeText<T>::name()
            + "\" to a string faild!");
    return out.str();
}
