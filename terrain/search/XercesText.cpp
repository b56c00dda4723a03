/*
 * Converts text by way of QString, whose UTF-16 units are as wide as XMLCh, so the casts only
 * relabel the pointer; the overload with a length needs no terminating zero.
 */
#include "terrain/search/XercesText.h"

#include <QString>

namespace GeoDataImport {

std::string toUtf8(const XMLCh* text)
{
    if (!text)
        return std::string();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text)).toStdString();
}

std::string toUtf8(const XMLCh* text, XMLSize_t length)
{
    if (!text || length == 0)
        return std::string();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), int(length)).toStdString();
}

XercesString::XercesString(const std::string& text)
    : m_text(QString::fromStdString(text).toStdU16String())
{
}

} // namespace GeoDataImport
