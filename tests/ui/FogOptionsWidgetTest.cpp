// The weather box: effects switch the live fog, the visibility slider over
// 10 m to 100 km, and saving and restoring through the controls.
#include "terrain/ui/FogOptionsWidget.h"

#include "terrain/base/EditableValueSlider.h"
#include "tests/ui/UiTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace fogoptionstest {

namespace {

TEST(FogOptionsWidget, EffectsAndVisibilityEditTheLiveFog)
{
    uitest::freshConfiguration();
    FogSettings fog;
    FogOptionsWidget widget(nullptr, &fog);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_TRUE(widget.isChecked());
    EXPECT_EQ(widget.effectBox()->currentText(), QStringLiteral("ideale Sicht"));
    EXPECT_EQ(widget.maxSightSlider()->slider()->minimum(), 40);
    EXPECT_EQ(widget.maxSightSlider()->slider()->maximum(), 200);
    EXPECT_DOUBLE_EQ(widget.maxSightSlider()->value(), 100000.0) << "1000000 clamped by the spin box";
    // The live fog follows what the box shows, so that an effect chosen
    // next has a density.
    EXPECT_FLOAT_EQ(fog.maxSightDistance, 100000.0f);
    EXPECT_FLOAT_EQ(fog.density, 4.0f / 100000.0f);
    QSignalSpy updates(&widget, &FogOptionsWidget::needsUpdate);

    // The user picks "Nebel" with the keyboard.
    widget.effectBox()->setFocus();
    QTest::keyClick(widget.effectBox(), Qt::Key_Down);
    QTest::keyClick(widget.effectBox(), Qt::Key_Down);
    EXPECT_EQ(fog.effect, 2);
    EXPECT_TRUE(fog.enabled);
    EXPECT_FLOAT_EQ(fog.colour[0], 0.9f);
    EXPECT_FLOAT_EQ(fog.colour[1], 0.9f);
    EXPECT_FLOAT_EQ(fog.colour[2], 0.92f);
    EXPECT_EQ(updates.count(), 2);

    // The slider one step to the left of 100 km.
    widget.maxSightSlider()->slider()->setFocus();
    QTest::keyClick(widget.maxSightSlider()->slider(), Qt::Key_End);
    QTest::keyClick(widget.maxSightSlider()->slider(), Qt::Key_Left);
    EXPECT_NEAR(fog.maxSightDistance, 100000.0f * std::pow(10.0f, -80.0f / 40.0f), 0.01f);
    EXPECT_NEAR(fog.density, 4.0f / fog.maxSightDistance, 1e-9f);
    uitest::savePicture(widget.grab().toImage(), "FogOptionsWidget");

    // "ideale Sicht" switches the fog off.
    widget.effectBox()->setCurrentIndex(0);
    EXPECT_FALSE(fog.enabled);
    EXPECT_EQ(fog.effect, 0);
}

TEST(FogOptionsWidget, SaveAndRestore)
{
    uitest::freshConfiguration();
    FogSettings fog;
    FogOptionsWidget widget(nullptr, &fog);
    widget.effectBox()->setCurrentIndex(2);
    widget.maxSightSlider()->setValue(5000.0);
    EXPECT_FLOAT_EQ(fog.maxSightDistance, 5000.0f);

    // Never saved: no fog, effect 0, the visibility clamped to 100 km.
    widget.restoreState();
    EXPECT_FALSE(fog.enabled);
    EXPECT_EQ(fog.effect, 0);
    EXPECT_FLOAT_EQ(fog.maxSightDistance, 100000.0f);
    EXPECT_FALSE(widget.isChecked());

    // Saved, changed, restored.
    widget.setChecked(true);
    widget.effectBox()->setCurrentIndex(3);
    widget.maxSightSlider()->setValue(2000.0);
    widget.saveState();
    const FogSettings saved = fog;
    widget.effectBox()->setCurrentIndex(1);
    widget.maxSightSlider()->setValue(30000.0);
    widget.setChecked(false);
    widget.restoreState();
    EXPECT_EQ(fog.enabled, saved.enabled);
    EXPECT_EQ(fog.effect, 3);
    EXPECT_FLOAT_EQ(fog.maxSightDistance, 2000.0f);
    EXPECT_FLOAT_EQ(fog.colour[0], saved.colour[0]);
    EXPECT_EQ(widget.effectBox()->currentIndex(), 3);
}

} // namespace

} // namespace fogoptionstest
