#pragma once
// The kit's numeric input: a titled group box with a horizontal slider, a
// spin box for the exact value and labels for the minimum and maximum. The
// slider works on integer positions; a value mode maps between positions and
// values, linearly or exponentially (one slider over 10 m to 100 km).
// Set the mode first and the range after it: setValueMode does not remap the
// slider's range. GUI thread.

#include <QGroupBox>

#include <memory>

class QDoubleSpinBox;
class QLabel;
class QSlider;

class EditableValueMode {
public:
    virtual ~EditableValueMode() = default;
    virtual int valueToSlider(double value) const = 0;
    virtual double sliderToValue(int position) const = 0;
};

// position = trunc((v - offset) / step).
class LinearEditableValueMode : public EditableValueMode {
public:
    LinearEditableValueMode(double step, double offset);
    int valueToSlider(double value) const override;
    double sliderToValue(int position) const override;

private:
    double m_step;
    double m_offset;
};

// position = trunc(n * ln((v - offset) / scale) / ln(base)); a position within
// 1e-9 of a whole number counts as that number, so that 100000 is position
// 200 with base 10. Values at or below the offset (no logarithm) give the
// lowest position an int holds, which the slider clamps to its minimum.
class ExponentialEditableValueMode : public EditableValueMode {
public:
    ExponentialEditableValueMode(double base, double scale, double offset, double positionsPerFactor);
    int valueToSlider(double value) const override;
    double sliderToValue(int position) const override;

private:
    double m_base;
    double m_scale;
    double m_offset;
    double m_positions;
};

std::shared_ptr<EditableValueMode> makeLinearMode(double step, double offset);
// Four times the base positions per factor of the base (40 per decade).
std::shared_ptr<EditableValueMode> makeExponentialMode(double base, double scale, double offset);

class EditableValueSlider : public QGroupBox {
    Q_OBJECT
public:
    explicit EditableValueSlider(const QString& title, QWidget* parent = nullptr);

    double value() const;
    void setMinimum(double value);
    void setMaximum(double value);
    void setRange(double minimum, double maximum);
    void setSingleStep(double step);
    void setSuffix(const QString& suffix);
    void setDecimals(int decimals);
    void setTickInterval(int interval);
    void setTickIntervalToRange();
    void setValueMode(std::shared_ptr<EditableValueMode> mode);
    QString prefix() const;
    QString suffix() const;

    QSlider* slider() const { return m_slider; }
    QDoubleSpinBox* spinBox() const { return m_spinBox; }
    QLabel* minLabel() const { return m_minLabel; }
    QLabel* maxLabel() const { return m_maxLabel; }

Q_SIGNALS:
    void valueChanged();

public Q_SLOTS:
    void setValue(double value);

protected Q_SLOTS:
    void rewriteLabels();
    void handleSliderChange();
    void handleSpinBoxChange();
    void handleSpinBoxEditFinished();

private:
    QLabel* m_minLabel;
    QLabel* m_maxLabel;
    QSlider* m_slider;
    QDoubleSpinBox* m_spinBox;
    std::shared_ptr<EditableValueMode> m_mode;
};
