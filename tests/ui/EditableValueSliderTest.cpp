// The value slider: linear and exponential positions, one change signal per
// move, mode and range order, and the limit labels.
#include "terrain/base/EditableValueSlider.h"

#include "tests/ui/UiTestSupport.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace editablevalueslidertest {

namespace {

// As the fog's visibility uses it.
void makeVisibilitySlider(EditableValueSlider& slider)
{
    // With these arguments a position is 40 * log10(value), truncated: 10 gives 40, 1000 gives 120
    // and 100000 gives 200. The mode is set before the range because setRange converts its limits
    // with the mode in force.
    slider.setValueMode(makeExponentialMode(10.0, 1.0, 0.0));
    slider.setRange(10.0, 100000.0);
    // The step goes through the same conversion as a value: 40 * log10(100) = 80 positions, not
    // 100.
    slider.setSingleStep(100.0);
}

TEST(EditableValueSlider, ExponentialPositionsOfTheVisibility)
{
    uitest::freshConfiguration();
    EditableValueSlider slider(QStringLiteral("Sichtweite"));
    makeVisibilitySlider(slider);
    EXPECT_EQ(slider.slider()->minimum(), 40);
    EXPECT_EQ(slider.slider()->maximum(), 200);
    EXPECT_EQ(slider.slider()->singleStep(), 80);
    EXPECT_EQ(slider.slider()->pageStep(), 100);

    slider.slider()->setValue(120);
    EXPECT_DOUBLE_EQ(slider.value(), 1000.0);
    // One position further is 10^(121 / 40) = 1059.2537, which comes back as 1059.25, rounded to
    // two decimals.
    slider.slider()->setValue(121);
    EXPECT_DOUBLE_EQ(slider.value(), 1059.25);
    // 40 * log10(5000) is 147.96, and the fraction is cut off, not rounded up to 148.
    slider.setValue(5000.0);
    EXPECT_EQ(slider.slider()->value(), 147);

    // No logarithm at or below the offset: the slider's minimum, no wrap.
    const auto mode = makeExponentialMode(10.0, 1.0, 0.0);
    EXPECT_EQ(mode->valueToSlider(0.0), INT_MIN);
    EXPECT_EQ(mode->valueToSlider(-5.0), INT_MIN);
    EXPECT_EQ(mode->valueToSlider(std::numeric_limits<double>::quiet_NaN()), INT_MIN);
    // QSlider clamps INT_MIN to its minimum, so a value without a logarithm lands on 40.
    slider.slider()->setValue(mode->valueToSlider(-5.0));
    EXPECT_EQ(slider.slider()->value(), 40);
    // Steps by a factor, so that the samples spread evenly over the logarithmic positions.
    for (double v = 10.0; v <= 100000.0; v *= 1.7) {
        const int p = mode->valueToSlider(v);
        EXPECT_TRUE(p >= 40 && p <= 200) << v;
    }
}

TEST(EditableValueSlider, OneSignalPerChange)
{
    uitest::freshConfiguration();
    EditableValueSlider slider(QStringLiteral("Wert"));
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    EXPECT_DOUBLE_EQ(slider.value(), 10.0);
    // The value keeps its fraction while the slider stands at 10, so the two differ until the
    // slider itself is moved.
    slider.setValue(10.7);
    EXPECT_EQ(slider.slider()->value(), 10) << "the linear mode truncates";

    QSignalSpy changes(&slider, &EditableValueSlider::valueChanged);
    slider.slider()->setFocus();
    // The key moves the slider from 10 to 11 and the value from 10.7 to 11.0. Slider and spin box
    // update each other, and a second signal here would mean that the update echoes back.
    QTest::keyClick(slider.slider(), Qt::Key_Right);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_DOUBLE_EQ(slider.value(), 11.0) << "the value jumps to the position's";
    QTest::keyClick(slider.slider(), Qt::Key_Right);
    EXPECT_EQ(changes.count(), 2);

    changes.clear();
    slider.spinBox()->setFocus();
    // Selecting the text lets the typed digits replace the old number instead of being inserted
    // into it.
    slider.spinBox()->selectAll();
    QTest::keyClicks(slider.spinBox(), QStringLiteral("42"));
    EXPECT_EQ(changes.count(), 2) << "one per spin box change (4, then 42)";
    EXPECT_EQ(slider.slider()->value(), 42);
    EXPECT_DOUBLE_EQ(slider.value(), 42.0);
    uitest::savePicture(slider.grab().toImage(), "EditableValueSlider");
}

TEST(EditableValueSlider, ModeThenRangeAndTheLabels)
{
    uitest::freshConfiguration();
    EditableValueSlider first(QStringLiteral("a"));
    first.setValueMode(makeExponentialMode(10.0, 1.0, 0.0));
    first.setRange(10.0, 1000.0);
    EXPECT_EQ(first.slider()->minimum(), 40);
    EXPECT_EQ(first.slider()->maximum(), 120);

    EditableValueSlider second(QStringLiteral("b"));
    // Here the limits are converted by the linear mode, and the later change of mode does not
    // convert them again. Callers have to set the mode first, as above.
    second.setRange(10.0, 1000.0);
    second.setValueMode(makeExponentialMode(10.0, 1.0, 0.0));
    EXPECT_EQ(second.slider()->minimum(), 10) << "the old mode's range stays";
    EXPECT_EQ(second.slider()->maximum(), 1000);

    EditableValueSlider labels(QStringLiteral("c"));
    EXPECT_EQ(labels.minLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(labels.maxLabel()->text(), QStringLiteral("100"));
    labels.setSuffix(QStringLiteral(" m"));
    EXPECT_EQ(labels.maxLabel()->text(), QStringLiteral("100 m"));
    // The labels use six significant digits and the locale's format, so 1234567 appears in
    // exponent form and 0.5 keeps its fraction.
    labels.setRange(0.5, 1234567.0);
    EXPECT_EQ(labels.minLabel()->text(), QLocale().toString(0.5, 'g', 6) + QStringLiteral(" m"));
    EXPECT_EQ(labels.maxLabel()->text(), QLocale().toString(1234567.0, 'g', 6) + QStringLiteral(" m"));
    // The decimals do not reach the labels: with 0 decimals the lower one still reads 0.5, not a
    // rounded number.
    labels.setDecimals(0);
    EXPECT_EQ(labels.minLabel()->text(), QLocale().toString(0.5, 'g', 6) + QStringLiteral(" m"));
    EXPECT_EQ(labels.suffix(), QStringLiteral(" m"));
    labels.setTickIntervalToRange();
    EXPECT_EQ(labels.slider()->tickInterval(), labels.slider()->maximum() - labels.slider()->minimum());
}

} // namespace

} // namespace editablevalueslidertest
