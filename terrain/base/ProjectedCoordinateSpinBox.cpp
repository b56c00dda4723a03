/*
 * A spin box that holds either metres (unit 0) or arc-seconds (units 1 to 3, treated alike here),
 * with the angle shown as degrees, minutes and seconds. For unit 0 the text functions defer to
 * QDoubleSpinBox. Otherwise textFromValue() writes the angle and parseAngle() reads it, serving
 * both validate() and valueFromText(), so the two agree on what is readable.
 */
#include "terrain/base/ProjectedCoordinateSpinBox.h"

#include <QLineEdit>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

ProjectedCoordinateSpinBox::ProjectedCoordinateSpinBox(QWidget* parent)
    : ProjectedCoordinateSpinBox(0, parent)
{
}

ProjectedCoordinateSpinBox::ProjectedCoordinateSpinBox(int displayUnit, QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setDisplayUnit(displayUnit);
}

void ProjectedCoordinateSpinBox::setDisplayUnit(int unit)
{
    if (unit < 0 || unit > 3)
        throw std::runtime_error("ProjectedCoordinateSpinBox::setDisplayUnit: unknown displayUnit type");
    // Set before the calls below, which may rewrite the text through textFromValue(). The number
    // is not converted between units, only clamped to the new range.
    m_unit = unit;
    if (unit == 0) {
        setRange(0.0, 500000.0);
        setSingleStep(100.0);
        setSuffix(QStringLiteral(" m"));
    } else {
        // A full circle: 360 * 3600 arc-seconds.
        setRange(0.0, 1296000.0);
        setSingleStep(15.0);
        setSuffix(QString());
    }
    // The text of the value changes with the unit.
    lineEdit()->setText(textFromValue(value()));
}

QString ProjectedCoordinateSpinBox::textFromValue(double value) const
{
    if (m_unit == 0)
        return QDoubleSpinBox::textFromValue(value);
    // Hundredths of an arc-second, truncated.
    const double scaled = std::fabs(value) * 100.0;
    // Converting a non-finite or too large double to an integer is undefined, so such values show
    // as 0. For 45296.5 this gives 4529650: 12 degrees, 34 minutes and 56.5 seconds.
    const long long hundredths = std::isfinite(scaled) && scaled < 9.0e18 ? static_cast<long long>(scaled) : 0;
    const long long degrees = hundredths / 360000;
    const long long minutes = hundredths % 360000 / 6000;
    const double seconds = static_cast<double>(hundredths % 6000) / 100.0;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    if (value < 0.0)
        text << '-';
    text << degrees << "\xb0 " << minutes << "' " << seconds << '"';
    return QString::fromLatin1(text.str().c_str());
}

bool ProjectedCoordinateSpinBox::parseAngle(const QString& input, double& arcSeconds)
{
    QString replaced = input;
    replaced.replace(QLatin1Char(','), QLatin1Char('.'));
    // Two apostrophes are a common way to type the seconds mark; unreplaced, the first would be
    // read as minutes and the second rejected.
    replaced.replace(QLatin1String("''"), QLatin1String("\""));
    const QByteArray text = replaced.toLatin1();
    const char* at = text.constData();
    const char* const end = at + text.size();
    auto skipBlanks = [&] {
        while (at != end && (*at == ' ' || *at == '\t'))
            ++at;
    };

    skipBlanks();
    double sign = 1.0;
    // The sign is applied to the whole sum at the end, so -1° 30' is -5400 and not -1800.
    if (at != end && (*at == '+' || *at == '-')) {
        sign = *at == '-' ? -1.0 : 1.0;
        ++at;
    }
    double degrees = 0.0, minutes = 0.0, seconds = 0.0;
    bool markRead = false;
    skipBlanks();
    while (at != end) {
        // A number: digits with an optional decimal part.
        const char* numberStart = at;
        while (at != end && *at >= '0' && *at <= '9')
            ++at;
        if (at != end && *at == '.')
            for (++at; at != end && *at >= '0' && *at <= '9';)
                ++at;
        // Rejects a mark without a number and a lone decimal point.
        if (at == numberStart || (at - numberStart == 1 && *numberStart == '.'))
            return false;
        const double number = std::strtod(std::string(numberStart, at).c_str(), nullptr);
        if (!std::isfinite(number))
            return false;
        skipBlanks();
        if (at == end) {
            // A last number without its mark: degrees, unless marks came before.
            if (markRead)
                return false;
            degrees = number;
            break;
        }
        double* unit = nullptr;
        switch (static_cast<unsigned char>(*at)) {
        case 0xb0:
            unit = &degrees;
            break;
        case '\'':
            unit = &minutes;
            break;
        case '"':
            unit = &seconds;
            break;
        default:
            return false;
        }
        // A unit that already has a non-zero number cannot be given again; the order of the marks
        // is free.
        if (*unit != 0.0)
            return false;
        *unit = number;
        markRead = true;
        ++at;
        skipBlanks();
    }
    arcSeconds = (minutes * 60.0 + degrees * 3600.0 + seconds) * sign;
    return std::isfinite(arcSeconds);
}

double ProjectedCoordinateSpinBox::valueFromText(const QString& text) const
{
    if (m_unit == 0)
        return QDoubleSpinBox::valueFromText(text);
    double arcSeconds = 0.0;
    // Unreadable text keeps the current value.
    return parseAngle(text, arcSeconds) ? arcSeconds : value();
}

QValidator::State ProjectedCoordinateSpinBox::validate(QString& text, int& position) const
{
    if (m_unit == 0)
        return QDoubleSpinBox::validate(text, position);
    double arcSeconds = 0.0;
    // Intermediate instead of Invalid, because Invalid would block the keystroke and half-typed
    // angles such as "12° 3" could never be completed.
    return parseAngle(text, arcSeconds) ? QValidator::Acceptable : QValidator::Intermediate;
}
