#pragma once
// A spin box for one coordinate: metres (display unit 0), or an angle held
// in arc-seconds and shown and typed as degrees, minutes and seconds (units
// 1 to 3, which behave alike).
//
// Angle text: 37815.25 shows as 10° 30' 15.25" (seconds with at most six
// significant digits, no trailing zeros; "-" in front of negative values).
// Typed text is a sign and up to three numbers each followed by its mark:
// "°" degrees, "'" minutes, '"' or "''" seconds; "," counts as the decimal
// point; a last number without a mark counts as degrees when no mark came
// before it ("12.5" is 45000). A unit given twice with a value (10° 5°),
// a negative number or any other character makes the text unfinished
// (Intermediate), never invalid, so the user can keep typing. Empty text
// is 0.
//
// GUI thread.

#include <QDoubleSpinBox>

class ProjectedCoordinateSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit ProjectedCoordinateSpinBox(QWidget* parent = nullptr);
    ProjectedCoordinateSpinBox(int displayUnit, QWidget* parent);

    // 0 metres: range 0 to 500000, step 100, suffix " m"; 1 to 3 angles:
    // range 0 to 1296000 arc-seconds, step 15, no suffix. Callers may set
    // other ranges afterwards. Any other unit throws std::runtime_error and
    // changes nothing.
    void setDisplayUnit(int unit);
    int displayUnit() const { return m_unit; }

    QString textFromValue(double value) const override;
    // For text that does not parse: the current value.
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;

    // The angle in arc-seconds of the text; false when it does not parse.
    static bool parseAngle(const QString& text, double& arcSeconds);

private:
    int m_unit = 0;
};
