// The grid box: sizes per projection, the width/height link, the colour
// name, and saving and restoring the live grid settings.
#include "terrain/ui/GridOptionsWidget.h"

#include "terrain/base/ProjectedCoordinateSpinBox.h"
#include "tests/ui/UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace gridoptionstest {

namespace {

TEST(GridOptionsWidget, SizesPerProjectionAndTheLink)
{
    uitest::freshConfiguration();
    GridOptions grid;
    GridOptionsWidget widget(nullptr, &grid);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_TRUE(widget.isChecked());
    EXPECT_EQ(widget.widthBox()->value(), 1000.0);
    EXPECT_TRUE(widget.linkBox()->isChecked());
    QSignalSpy updates(&widget, &GridOptionsWidget::needsUpdate);

    // Geographic: 60" x 60" the first time; UTM's values come back.
    widget.projectionBox()->setCurrentIndex(1);
    // Each projection keeps its own pair of sizes, so the switch swaps the numbers in the boxes
    // instead of converting 1000 into another unit.
    EXPECT_EQ(widget.widthBox()->value(), 60.0);
    EXPECT_EQ(widget.heightBox()->value(), 60.0);
    EXPECT_FALSE(widget.zoneBox()->isEnabled());
    EXPECT_EQ(grid.targetProjection, GridOptions::Geographic);
    // The box shows arc seconds while the live grid holds degrees: 60 / 3600 is about 0.0167. In
    // UTM the box value goes into the grid unchanged, as the 1000 below shows.
    EXPECT_FLOAT_EQ(grid.sizeX, 60.0f / 3600.0f);
    widget.projectionBox()->setCurrentIndex(0);
    EXPECT_EQ(widget.widthBox()->value(), 1000.0);
    EXPECT_TRUE(widget.zoneBox()->isEnabled());
    EXPECT_FLOAT_EQ(grid.sizeX, 1000.0f);

    // Linked: a width edit changes the height and announces it once.
    updates.clear();
    // The spy was cleared just before, so the count covers this edit alone. The height box changes
    // as well, yet the pair of changes has to arrive as one update.
    widget.widthBox()->setValue(2500.0);
    EXPECT_EQ(widget.heightBox()->value(), 2500.0);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_FLOAT_EQ(grid.sizeY, 2500.0f);

    // The link on with 500 and 800 sets both to 800.
    widget.linkBox()->setChecked(false);
    // The link has to be off first: with it on, the width edit would move the height too, and the
    // click below would not start from two different values.
    widget.widthBox()->setValue(500.0);
    widget.heightBox()->setValue(800.0);
    QTest::mouseClick(widget.linkBox(), Qt::LeftButton);
    EXPECT_TRUE(widget.linkBox()->isChecked());
    EXPECT_EQ(widget.widthBox()->value(), 800.0);
    EXPECT_EQ(widget.heightBox()->value(), 800.0);
    EXPECT_FLOAT_EQ(grid.sizeX, 800.0f);
    uitest::savePicture(widget.grab().toImage(), "GridOptionsWidget");
}

TEST(GridOptionsWidget, ColourNameAndSaveRestore)
{
    uitest::freshConfiguration();
    GridOptions grid;
    grid.colorRed = grid.colorGreen = grid.colorBlue = 0.5f;
    GridOptionsWidget widget(nullptr, &grid);
    // 0.5 * 255 is 127.5, and the fraction is dropped: 127 is 7f in hexadecimal. Rounding up would
    // give #808080.
    EXPECT_EQ(widget.colorButton()->text(), QStringLiteral("#7f7f7f"));

    widget.zoneBox()->setValue(33);
    widget.saveState();
    widget.zoneBox()->setValue(12);
    widget.lineWidthBox()->setValue(5.0);
    widget.setChecked(false);
    EXPECT_EQ(grid.utmZone, 12);
    EXPECT_FALSE(grid.enabled);
    // The spy starts after the edits, so it counts only what restoreState sends: zone, line width
    // and check mark all change back under one signal.
    QSignalSpy updates(&widget, &GridOptionsWidget::needsUpdate);
    widget.restoreState();
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(grid.utmZone, 33);
    EXPECT_TRUE(grid.enabled);
    // Nothing here sets 2.0. It is the line width that stood when saveState ran, so the 5.0
    // entered afterwards is dropped.
    EXPECT_FLOAT_EQ(grid.lineSize, 2.0f);
    EXPECT_EQ(widget.zoneBox()->value(), 33);
}

} // namespace

} // namespace gridoptionstest
