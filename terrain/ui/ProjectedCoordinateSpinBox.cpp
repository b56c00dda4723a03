/*
 * Edits a coordinate either as plain metres, left to QDoubleSpinBox, or as an angle in arc-seconds
 * with its own text form. textFromValue writes the angle, while validate and valueFromText both
 * read it through parseAngle, so they agree on what counts as an angle.
 */
#include "terrain/ui/ProjectedCoordinateSpinBox.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>

ProjectedCoordinateSpinBox::ProjectedCoordinateSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setDisplayUnit(0);
}

void ProjectedCoordinateSpinBox::setDisplayUnit(int unit)
{
    if (unit < 0 || unit > 3)
        throw std::runtime_error("ProjectedCoordinateSpinBox::setDisplayUnit: unknown displayUnit type");
    m_unit = unit;
    if (unit == 0) {
        setRange(0.0, 500000.0);
        setSingleStep(100.0);
        setSuffix(QStringLiteral(" m"));
    } else {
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
    // Hundredths of an arc-second, so that 59.999 never shows as 60.
    const auto total = static_cast<long long>(std::llround(std::fabs(value) * 100.0));
    // For 189000 arc-seconds total is 18900000, which gives 52 degrees, 3150 % 60 = 30 minutes and
    // 0 hundredths.
    const long long degrees = total / 360000;
    const long long minutes = total / 6000 % 60;
    const long long hundredths = total % 6000;
    return QString::asprintf("%s%lld\u00b0%02lld'%02lld.%02lld\"", value < 0.0 && total != 0 ? "-" : "", degrees,
        minutes, hundredths / 100, hundredths % 100);
}

// Picks up to three numbers out of the text and ignores what stands between them; missing ones
// count as 0. "52 30" gives 52 * 3600 + 30 * 60 = 189000, and so does "52,5". No number at all, or
// a fourth one, fails.
bool ProjectedCoordinateSpinBox::parseAngle(const QString& text, double& arcSeconds) const
{
    const QString trimmed = text.trimmed();
    const bool negative = trimmed.startsWith(QLatin1Char('-'));
    static const QRegularExpression number(QStringLiteral("\\d+(?:[.,]\\d*)?"));
    double parts[3] = { 0.0, 0.0, 0.0 };
    int count = 0;
    auto it = number.globalMatch(trimmed);
    while (it.hasNext()) {
        const QString piece = it.next().captured(0);
        if (count == 3)
            return false;
        parts[count++] = QString(piece).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    }
    if (count == 0)
        return false;
    // The sign applies to the whole sum, so "-1 30" is -5400 and not -1800.
    arcSeconds = (parts[0] * 3600.0 + parts[1] * 60.0 + parts[2]) * (negative ? -1.0 : 1.0);
    return std::isfinite(arcSeconds);
}

double ProjectedCoordinateSpinBox::valueFromText(const QString& text) const
{
    if (m_unit == 0)
        return QDoubleSpinBox::valueFromText(text);
    double arcSeconds = 0.0;
    // Text that cannot be read leaves the present value as it is.
    return parseAngle(text, arcSeconds) ? arcSeconds : value();
}

QValidator::State ProjectedCoordinateSpinBox::validate(QString& text, int& position) const
{
    if (m_unit == 0)
        return QDoubleSpinBox::validate(text, position);
    static const QRegularExpression allowed(QStringLiteral("^\\s*-?[0-9\\s.,\u00b0'\"]*$"));
    if (!allowed.match(text).hasMatch())
        return QValidator::Invalid;
    double arcSeconds = 0.0;
    // Unfinished text such as a lone "-" must stay Intermediate, or the user could not go on
    // typing.
    if (!parseAngle(text, arcSeconds))
        return QValidator::Intermediate;
    return arcSeconds >= minimum() && arcSeconds <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}
