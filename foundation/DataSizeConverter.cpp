/*
 * Turns a byte count into a short text by climbing the powers of 1000 or 1024 while the value
 * exceeds the next one, then dividing by the power reached. The constructor accepts any mode; the
 * two lookups reject a bad one.
 */
#include "foundation/DataSizeConverter.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

DataSizeConverter::DataSizeConverter(int mode)
    : m_mode(mode)
{
}

double DataSizeConverter::getMultiple(int order) const
{
    if (order < 0)
        throw std::runtime_error("DataSizeConverter::getMultiple: invalid order");
    if (m_mode != Decimal && m_mode != Binary)
        throw std::runtime_error("DataSizeConverter::getMultiple: invalid mode");
    return std::pow(m_mode == Decimal ? 1000.0 : 1024.0, order);
}

std::string DataSizeConverter::getUnitString(int order) const
{
    static const char* const decimalUnits[] = { "B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB" };
    static const char* const binaryUnits[] = { "B", "kiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB" };
    if (m_mode != Decimal && m_mode != Binary)
        throw std::runtime_error("DataSizeConverter::getUnitString: invalid mode");
    if (order < 0 || order > 8)
        throw std::runtime_error("DataSizeConverter::getUnitString: invalid order");
    return (m_mode == Decimal ? decimalUnits : binaryUnits)[order];
}

std::string DataSizeConverter::toString(double bytes) const
{
    // The comparison is strict: in decimal mode 1000 stays in B, while 1500 reaches order 1 and
    // gives "1.5 kB".
    int order = 0;
    // Bounded: getUnitString rejects orders past 8, and getMultiple grows without limit.
    while (order < 9 && bytes > getMultiple(order + 1))
        ++order;
    // Order 9 is reached only above base^9 and throws here, before any text is built.
    const std::string unit = getUnitString(order);
    std::ostringstream text;
    text.precision(3);
    text << bytes / getMultiple(order) << ' ' << unit;
    return text.str();
}
