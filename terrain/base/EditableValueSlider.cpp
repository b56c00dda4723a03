/*
 * Keeps a slider and a spin box on one value, with a mode object translating between values and
 * whole slider positions. The spin box holds the value that value() returns; the slider is only
 * its nearest representable position below or above, bounded by its range. Slider moves and
 * finished edits go through setValue, which writes both; typing moves the slider alone. A new mode
 * does not convert the slider's existing range, so set the mode first, then the range, then the
 * value.
 */
#include "terrain/base/EditableValueSlider.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>

#include <climits>
#include <cmath>

namespace {

// Towards zero into an int; out of the int range (or not a number) the
// nearest end of it.
int truncatedSliderPosition(double exact)
{
    // The negated comparison also catches NaN, which ends up at INT_MIN. Converting a double
    // outside the int range would be undefined behaviour, hence both checks before the cast;
    // inside it, 2.9 gives 2 and -2.9 gives -2.
    if (!(exact > double(INT_MIN)))
        return INT_MIN;
    if (!(exact < double(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(exact);
}

} // namespace

LinearEditableValueMode::LinearEditableValueMode(double step, double offset)
    : m_step(step)
    , m_offset(offset)
{
}

int LinearEditableValueMode::valueToSlider(double value) const
{
    // With step 0.5 and offset 10, the value 12 becomes position 4, and sliderToValue(4) gives 12
    // again.
    return truncatedSliderPosition((value - m_offset) / m_step);
}

double LinearEditableValueMode::sliderToValue(int position) const
{
    return position * m_step + m_offset;
}

ExponentialEditableValueMode::ExponentialEditableValueMode(
    double base, double scale, double offset, double positionsPerFactor)
    : m_base(base)
    , m_scale(scale)
    , m_offset(offset)
    , m_positions(positionsPerFactor)
{
}

int ExponentialEditableValueMode::valueToSlider(double value) const
{
    const double ratio = (value - m_offset) / m_scale;
    if (!(ratio > 0.0))
        return INT_MIN; // no logarithm: the slider's minimum
    // With base 10, scale 1, offset 0 and 40 positions per factor, the value 100 gives 40 * 2 =
    // position 80.
    const double exact = m_positions * std::log(ratio) / std::log(m_base);
    const double nearest = std::round(exact);
    // Rounding errors in the logarithms can leave a whole position slightly short. Truncating
    // 119.9999999999 would give 119, so anything within 1e-9 of an integer is taken as that
    // integer, here 120.
    return truncatedSliderPosition(std::fabs(exact - nearest) < 1e-9 ? nearest : exact);
}

double ExponentialEditableValueMode::sliderToValue(int position) const
{
    // The inverse of valueToSlider: moving by m_positions multiplies the part above the offset by
    // the base. With base 10 and 40 positions, one position is a factor of about 1.059.
    return m_scale * std::pow(m_base, position / m_positions) + m_offset;
}

std::shared_ptr<EditableValueMode> makeLinearMode(double step, double offset)
{
    return std::make_shared<LinearEditableValueMode>(step, offset);
}

std::shared_ptr<EditableValueMode> makeExponentialMode(double base, double scale, double offset)
{
    // The resolution grows with the base: 40 positions for each factor of 10, 8 for each doubling.
    return std::make_shared<ExponentialEditableValueMode>(base, scale, offset, 4.0 * base);
}

EditableValueSlider::EditableValueSlider(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
    , m_mode(makeLinearMode(1.0, 0.0))
{
    m_minLabel = new QLabel(this);
    m_maxLabel = new QLabel(this);
    m_maxLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_spinBox = new QDoubleSpinBox(this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_slider, 0, 0, 1, 2);
    layout->addWidget(m_spinBox, 0, 2);
    layout->addWidget(m_minLabel, 1, 0);
    layout->addWidget(m_maxLabel, 1, 1);
    for (QWidget* w : { static_cast<QWidget*>(m_slider), static_cast<QWidget*>(m_minLabel),
             static_cast<QWidget*>(m_maxLabel) })
        w->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    m_spinBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    // The range comes before the value, which would otherwise be bounded by Qt's default range.
    // The signals are connected only afterwards, so none of the handlers runs during this setup.
    setMinimum(1.0);
    setMaximum(100.0);
    setValue(10.0);
    connect(m_slider, &QSlider::valueChanged, this, &EditableValueSlider::handleSliderChange);
    connect(m_spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
        &EditableValueSlider::handleSpinBoxChange);
    connect(m_spinBox, &QDoubleSpinBox::editingFinished, this, &EditableValueSlider::handleSpinBoxEditFinished);
}

double EditableValueSlider::value() const
{
    return m_spinBox->value();
}

void EditableValueSlider::setMinimum(double value)
{
    m_spinBox->setMinimum(value);
    m_slider->setMinimum(m_mode->valueToSlider(value));
    rewriteLabels();
}

void EditableValueSlider::setMaximum(double value)
{
    m_spinBox->setMaximum(value);
    m_slider->setMaximum(m_mode->valueToSlider(value));
    rewriteLabels();
}

void EditableValueSlider::setRange(double minimum, double maximum)
{
    // The minimum can go first even when it lies above the old maximum: Qt then raises the maximum
    // along with it, and the next call sets the final one.
    setMinimum(minimum);
    setMaximum(maximum);
}

void EditableValueSlider::setSingleStep(double step)
{
    m_spinBox->setSingleStep(step);
    m_slider->setSingleStep(m_mode->valueToSlider(step));
    m_slider->setPageStep(truncatedSliderPosition(step));
}

void EditableValueSlider::setSuffix(const QString& suffix)
{
    m_spinBox->setSuffix(suffix);
    rewriteLabels();
}

void EditableValueSlider::setDecimals(int decimals)
{
    // The spin box rounds to this many places, and so does value(): with one decimal, 2.34 becomes
    // 2.3.
    m_spinBox->setDecimals(decimals);
}

void EditableValueSlider::setTickInterval(int interval)
{
    m_slider->setTickInterval(interval);
}

void EditableValueSlider::setTickIntervalToRange()
{
    // One interval spans the whole range, so ticks appear only at the two ends. It is computed
    // once; call this again after changing the range.
    m_slider->setTickInterval(m_slider->maximum() - m_slider->minimum());
}

void EditableValueSlider::setValueMode(std::shared_ptr<EditableValueMode> mode)
{
    // A null mode is ignored, so m_mode can be used without a check everywhere else.
    if (mode)
        m_mode = std::move(mode);
}

QString EditableValueSlider::prefix() const
{
    return m_spinBox->prefix();
}

QString EditableValueSlider::suffix() const
{
    return m_spinBox->suffix();
}

void EditableValueSlider::setValue(double value)
{
    {
        // Without the blockers the slider would report its whole position back through
        // handleSliderChange: in the default mode 2.7 would be put at position 2 and then
        // overwritten with 2.
        const QSignalBlocker sliderBlocker(m_slider);
        const QSignalBlocker spinBlocker(m_spinBox);
        m_spinBox->setValue(value);
        m_slider->setValue(m_mode->valueToSlider(value));
    }
    // Sent once per call, even when the value stays the same.
    Q_EMIT valueChanged();
}

void EditableValueSlider::rewriteLabels()
{
    const QLocale locale;
    // Bounds are read back from the spin box, already rounded to its decimals, and written with
    // six significant digits.
    m_minLabel->setText(m_spinBox->prefix() + locale.toString(m_spinBox->minimum(), 'g', 6) + m_spinBox->suffix());
    m_maxLabel->setText(m_spinBox->prefix() + locale.toString(m_spinBox->maximum(), 'g', 6) + m_spinBox->suffix());
}

void EditableValueSlider::handleSliderChange()
{
    setValue(m_mode->sliderToValue(m_slider->value()));
}

void EditableValueSlider::handleSpinBoxChange()
{
    {
        // The spin box is left alone here, because writing to it while the user types could
        // disturb the text being entered.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_mode->valueToSlider(m_spinBox->value()));
    }
    Q_EMIT valueChanged();
}

void EditableValueSlider::handleSpinBoxEditFinished()
{
    setValue(m_spinBox->value());
}
