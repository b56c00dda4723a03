#pragma once
// Text between the XML library's UTF-16 strings and our UTF-8 strings.
// Needs an initialised XML library (XMLPlatformUtils::Initialize).

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

namespace GeoDataImport {

// Empty for null; invalid sequences are replaced.
std::string toUtf8(const XMLCh* text);
std::string toUtf8(const XMLCh* text, XMLSize_t length);

// A UTF-16 copy of a UTF-8 text, owned.
class XercesString {
public:
    explicit XercesString(const std::string& text);
    const XMLCh* get() const { return m_text.c_str(); }

private:
    std::u16string m_text;
};

} // namespace GeoDataImport
