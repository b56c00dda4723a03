#pragma once
// A spin box for one coordinate: metres (display unit 0), or an angle held
// in arc-seconds and shown as degrees, minutes and seconds (units 1 to 3),
// e.g. 189000 as 52°30'00.00". Typed text may be degrees, minutes and
// seconds with any separators ("52 30 0", "52°30'"), with a leading "-".
// GUI thread.

#include <QDoubleSpinBox>

class ProjectedCoordinateSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit ProjectedCoordinateSpinBox(QWidget* parent = nullptr);

    // 0 metres: range 0 to 500000, step 100, suffix " m"; 1 to 3 angles:
    // range 0 to 1296000 arc-seconds, step 15, no suffix. Callers may set
    // other ranges afterwards. Any other unit throws std::runtime_error.
    void setDisplayUnit(int unit);
    int displayUnit() const { return m_unit; }

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;

private:
    bool parseAngle(const QString& text, double& arcSeconds) const;
    int m_unit = 0;
};
