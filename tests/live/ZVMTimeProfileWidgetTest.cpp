// A ski day's time graph: its time and height ranges (lifts the table
// lacks left out, ranges of no extent widened), the marker, nothing drawn
// without rides, a click asking for its time, and the picture on the X
// display against a reference.

#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMTimeProfileWidget.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include <cmath>
#include <functional>

using namespace zvm;

namespace {

ZVMLiftRecord lift(int id, int hstart, int hend, unsigned minutes)
{
    ZVMLiftRecord record;
    record.id = id;
    record.hstart = hstart;
    record.hend = hend;
    record.time = minutes;
    return record;
}

int countPixels(const QImage& image, const std::function<bool(QColor)>& matches)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixelColor(x, y)))
                ++n;
    return n;
}

// The red marker, also where the smoothing blends it with the white (but not
// the orange of the rides and the time grid).
bool reddish(QColor c) { return c.red() > 200 && c.green() < 170 && std::abs(c.green() - c.blue()) < 30; }
bool notWhite(QColor c) { return c != QColor(Qt::white); }

class TimeProfile : public testing::Test {
protected:
    TimeProfile()
    {
        table.insert(7, lift(7, 1012, 2005, 10));
        table.insert(12, lift(12, 1410, 1900, 15));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        widget.setFont(font);
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::white);
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.setLiftTable(&table);
        widget.resize(360, 200);
    }

    // The day 9:10-9:20 on lift 7, 10:00-10:15 on lift 12.
    void showDay()
    {
        widget.setRides({ ZVMLiftRide(9.0f + 10.0f / 60.0f, 7), ZVMLiftRide(10.0f, 12) });
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }

    QImage picture() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Before the widget: a test run on its own has no application yet.
    struct Application {
        Application() { testsupport::qtApplication(); }
    } application;
    configtest::IniScope ini;
    ZVMLiftTable table;
    ZVMTimeProfileWidget widget;
};

} // namespace

TEST_F(TimeProfile, RangesOfTheDay)
{
    struct Case {
        const char* name;
        std::vector<ZVMLiftRide> rides;
        float start, end, low, high;
    };
    for (const Case& c : {
             Case { "two rides", { { 9.0f + 10.0f / 60.0f, 7 }, { 10.0f, 12 } }, 9, 11, 1000, 2500 },
             Case { "an unknown lift left out", { { 9.5f, 99 }, { 10.0f, 12 } }, 9, 11, 1000, 2000 },
             Case { "only unknown lifts", { { 9.5f, 99 }, { 13.0f, 98 } }, 9, 13, 500, 3000 },
             Case { "no rides", {}, 7, 17, 500, 3000 },
             Case { "no extent", { { 9.0f, 5 } }, 9, 10, 1500, 2000 },
             Case { "hours beyond any day", { { 9.0f, 7 }, { 1e30f, 12 } }, 7, 17, 1000, 2500 },
         }) {
        table.insert(5, lift(5, 1500, 1500, 0));
        widget.setRides(c.rides);
        EXPECT_FLOAT_EQ(widget.startHour(), c.start) << c.name;
        EXPECT_FLOAT_EQ(widget.endHour(), c.end) << c.name;
        EXPECT_FLOAT_EQ(widget.minimumHeight(), c.low) << c.name;
        EXPECT_FLOAT_EQ(widget.maximumHeight(), c.high) << c.name;
    }
    widget.setRides({ { 9.0f + 10.0f / 60.0f, 7 }, { 10.0f, 12 } });
    EXPECT_EQ(widget.timeGridLines(), (std::vector<float> { 9, 10, 11 }));

    // A step of nothing falls back to the default; one far too fine for the
    // range is widened to a bounded number of lines.
    ini.set("ZVM/TIME_GRAPH_HORIZONTAL_RASTER_SIZE", "0");
    EXPECT_EQ(widget.timeGridLines().size(), 3u);
    ini.set("ZVM/TIME_GRAPH_HORIZONTAL_RASTER_SIZE", "1e-9");
    EXPECT_LE(widget.timeGridLines().size(), std::size_t(ZVMTimeProfileWidget::kMaxGridLines));
}

TEST_F(TimeProfile, TheMarkerAndTheEmptyDay)
{
    widget.setRides({});
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    EXPECT_EQ(countPixels(picture(), notWhite), 0) << "no rides, not even the grid";

    showDay();
    for (float marker : { -1.0f, 0.0f }) {
        widget.setMarker(marker);
        EXPECT_EQ(countPixels(picture(), reddish), 0) << marker;
    }
    widget.setMarker(10.5f);
    EXPECT_GT(countPixels(picture(), reddish), 50);
    // Rides far off the day and a lift of endless duration still draw.
    table.insert(8, lift(8, -2147483647 - 1, 2147483647, 4294967295u));
    widget.setRides({ ZVMLiftRide(-3e38f, 8), ZVMLiftRide(9.5f, 7), ZVMLiftRide(3e38f, 8) });
    EXPECT_GT(countPixels(picture(), notWhite), 0);
    widget.setRides({ ZVMLiftRide(9.5f, 7) });
    EXPECT_FLOAT_EQ(widget.marker(), -1.0f) << "new rides clear the marker";
}

TEST_F(TimeProfile, AClickAsksForItsTime)
{
    showDay();
    std::vector<float> asked;
    QObject::connect(&widget, &ZVMTimeProfileWidget::animationTimeSet, [&asked](float& time) { asked.push_back(time); });
    const QFontMetrics f(widget.font());
    const int xOrigin = 5 + f.horizontalAdvance(QStringLiteral("1000"));
    const int plotWidth = widget.width() - 1 - f.horizontalAdvance(QStringLiteral("11:00")) / 2 - xOrigin + 1;
    const double pixelsPerHour = plotWidth / 2.0;
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(xOrigin + plotWidth / 2, 100));
    QTest::mouseClick(&widget, Qt::RightButton, {}, QPoint(2, 100));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NEAR(asked[0], 10.0, 1.0 / pixelsPerHour);
    EXPECT_NEAR(asked[1], 9.0 + (2 - xOrigin) / pixelsPerHour, 1e-4) << "left of the plot: before the start";
}

TEST_F(TimeProfile, TheGraphMatchesItsReferencePicture)
{
    showDay();
    widget.setMarker(10.1f);
    const QImage image = picture();
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    image.save(QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/ZVMTimeProfileWidget_day.png"));
    const QImage reference(QStringLiteral(VELMAROK_TEST_DATA_DIR "/time_profile_day.png"));
    ASSERT_FALSE(reference.isNull()) << "the reference picture";
    ASSERT_EQ(image.size(), reference.size());
    // Text may come out a pixel apart on another font build: a few pixels
    // may differ, the lines may not.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor a = image.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
                ++differing;
        }
    EXPECT_LT(differing, image.width() * image.height() / 100) << "pixels differing from the reference";
    // The ride lines in the primary colour, the descent in the secondary.
    EXPECT_GT(countPixels(image, [](QColor c) { return c.red() > 200 && c.green() > 90 && c.green() < 160 && c.blue() < 80; }), 40);
    EXPECT_GT(countPixels(image, [](QColor c) { return c.blue() > 150 && c.red() < 80 && c.green() < 80; }), 20);
}
