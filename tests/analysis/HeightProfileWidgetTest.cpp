// The height-profile panel: the chart's numbers (rounded heights, grid
// steps, the length in the title), the exaggeration menu and the height for
// a width, the visibility rules, the picture against a reference, clicks
// into the plot, the statistics tooltip, and profiles that give no chart to
// speak of (no samples, no length, no height range).

#include "tests/analysis/ProfileLayers.h"

#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/HeightProfileData.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/tools/ChainedTool.h"
#include "terrain/widget/tools/PathTool.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QAction>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using profiletest::Feature;
using profiletest::Layers;
using profiletest::lineWkt;

QString savedPicture(const QImage& picture, const QString& name)
{
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    const QString path = QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/%1.png").arg(name);
    picture.save(path);
    return path;
}

// A straight line east from x0 with the heights, one vertex per step metres.
std::string eastLine(double x0, double step, const std::vector<double>& heights)
{
    std::vector<std::array<double, 3>> points;
    for (std::size_t i = 0; i < heights.size(); ++i)
        points.push_back({ x0 + step * double(i), 5200000.0, heights[i] });
    return lineWkt(points);
}

int countColour(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (matches(image.pixelColor(x, y)))
                ++n;
    return n;
}

bool crimsonish(QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 110; }

// The application before the first widget.
struct ApplicationFirst {
    ApplicationFirst() { testsupport::qtApplication(); }
};

class ProfileWidget : public testing::Test {
protected:
    ProfileWidget()
    {
        ini.set("HEIGHTPROFILE_RESOLUTION", "0.5");
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        widget.setFont(font);
    }
    ~ProfileWidget() override
    {
        widget.setModel(nullptr);
        model.setPath(nullptr);
    }

    // The profile of the line (computed on this thread), shown in the widget.
    void show(const std::string& wkt, const std::string& name = "Route", int epsg = 32632)
    {
        shp::SHPShapefile& file = layers.write(name, wkbLineString25D, { { wkt, name } }, epsg);
        shp::SHPObject* object = Layers::object(file, name);
        ASSERT_NE(object, nullptr);
        model.setPath(object, false);
        widget.setModel(&model);
    }

    ApplicationFirst application;
    configtest::IniScope ini;
    Layers layers;
    HeightProfileModel model { nullptr };
    HeightProfileWidget widget;
};

TEST(HeightProfileChart, NumbersOfTheChart)
{
    struct Heights {
        double min, max;
        int low, high;
    };
    for (const Heights& c : { Heights { 1005, 1187, 1000, 1200 }, Heights { 500.4, 510.2, 500, 511 },
             Heights { -35, 12, -40, 20 }, Heights { 700, 700, 700, 700 } }) {
        int low = 0, high = 0;
        HeightProfileWidget::roundedHeightRange(c.min, c.max, 20, low, high);
        EXPECT_EQ(low, c.low) << c.min << " .. " << c.max;
        EXPECT_EQ(high, c.high) << c.min << " .. " << c.max;
    }

    struct Step {
        float pixelsPerMetre;
        float step;
    };
    // 400 px over 4000 m: 1, 2, ..., 200 give at most 20 px, 500 gives 50 px.
    for (const Step& c : { Step { 0.1f, 500.0f }, Step { 41.0f, 1.0f }, Step { 40.0f, 2.0f }, Step { 1.0f, 50.0f },
             Step { 0.0f, 1.0f }, Step { 1e-9f, 5e10f } }) {
        const float step = HeightProfileWidget::niceStep(c.pixelsPerMetre, 40);
        EXPECT_NEAR(step, c.step, c.step * 1e-3f) << c.pixelsPerMetre << " px/m";
    }

    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(HeightProfileWidget::lengthText(999.0), QStringLiteral("999m"));
    EXPECT_EQ(HeightProfileWidget::lengthText(1000.0), QStringLiteral("1,00km"));
    EXPECT_EQ(HeightProfileWidget::lengthText(12345.0), QStringLiteral("12,35km"));
    QLocale::setDefault(before);
}

TEST_F(ProfileWidget, BlankDrawsOnlyWhite)
{
    show(eastLine(650000, 1000, { 1005, 1100, 1187, 1050, 1120 }));
    widget.setBlank(true);
    const QImage picture = widget.renderImage(400, 200);
    EXPECT_EQ(countColour(picture, picture.rect(), [](QColor c) { return c != QColor(Qt::white); }), 0);
    widget.setBlank(false);
    const QImage drawn = widget.renderImage(400, 200);
    EXPECT_GT(countColour(drawn, drawn.rect(), [](QColor c) { return c != QColor(Qt::white); }), 1000);
}

TEST_F(ProfileWidget, ExaggerationSetsThePlotHeightForAWidth)
{
    // 4000 m long, 200 m high: the plot is flat enough that no height
    // reaches the width.
    show(eastLine(650000, 1000, { 1000, 1080, 1200, 1100, 1020 }));
    ASSERT_NE(model.currentProfile(), nullptr);
    const int width = 600;
    QList<QAction*> entries = widget.contextMenu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[1]->text(), QStringLiteral("2-fach überhöhen"));
    EXPECT_TRUE(entries[3]->isChecked()) << "automatic at the start";
    const int automatic = widget.heightForWidth(width);
    const int fixedParts = automatic - 25;
    entries[0]->trigger();
    EXPECT_FLOAT_EQ(widget.exaggeration(), 1.0f);
    const int single = widget.heightForWidth(width) - fixedParts;
    EXPECT_GT(single, 10);
    entries[1]->trigger();
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked());
    EXPECT_NEAR(widget.heightForWidth(width) - fixedParts, 2 * single, 1);
    entries[2]->trigger();
    EXPECT_NEAR(widget.heightForWidth(width) - fixedParts, 3 * single, 1);
    entries[3]->trigger();
    EXPECT_EQ(widget.heightForWidth(width), automatic);
    // Without a path the plot keeps the same 25 px.
    HeightProfileWidget empty;
    empty.setFont(widget.font());
    EXPECT_EQ(empty.heightForWidth(width), automatic);
}

TEST_F(ProfileWidget, VisibilityFollowsThePreference)
{
    QSignalSpy shown(&widget, &HeightProfileWidget::Shown);
    QSignalSpy asked(&widget, &HeightProfileWidget::autoHidden);
    // The container's part: it shows and hides the panel as asked.
    QObject::connect(&widget, &HeightProfileWidget::autoHidden, &widget, &HeightProfileWidget::setVisible);
    widget.saveVisibilityInformation(false);
    EXPECT_EQ(shown.count(), 0) << "the preference bypasses the announcement";
    widget.setVisible(true);
    EXPECT_FALSE(widget.isVisible());
    EXPECT_EQ(shown.count(), 0) << "with the entry off";
    widget.setVisible(false);
    EXPECT_EQ(shown.count(), 1);

    // A path arrives: the container is asked for the panel as the user wants.
    show(eastLine(650000, 100, { 1000, 1010, 1030 }));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().at(0).toBool(), false) << "the entry is off";
    widget.saveVisibilityInformation(true);
    model.setPath(nullptr);
    shp::SHPShapefile& file = layers.write("second", wkbLineString25D, { { eastLine(651000, 100, { 1, 2 }), "b" } });
    model.setPath(Layers::object(file, "b"), false);
    EXPECT_EQ(asked.last().at(0).toBool(), true);
    widget.setVisible(true);
    EXPECT_TRUE(widget.isVisible());
    // No path: hide.
    model.setPath(nullptr);
    EXPECT_EQ(asked.last().at(0).toBool(), false);
}

TEST_F(ProfileWidget, TheChartMatchesItsReferencePicture)
{
    widget.saveVisibilityInformation(true);
    show(eastLine(650000, 250, { 1005, 1040, 1120, 1187, 1150, 1090, 1100, 1060, 1010, 1030, 1080, 1020, 1040, 1050,
                                    1070, 1030, 1010 }),
        "Testweg");
    const QImage picture = widget.renderImage(360, 160).convertToFormat(QImage::Format_RGB32);
    savedPicture(picture, QStringLiteral("HeightProfileWidget_chart"));
    const QImage reference(QStringLiteral(VELMAROK_TEST_DATA_DIR "/height_profile_chart.png"));
    ASSERT_FALSE(reference.isNull()) << "the reference picture";
    ASSERT_EQ(picture.size(), reference.size());
    // Text may come out a pixel apart on another font build: a few pixels
    // may differ, the curve, the fill and the axes may not.
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor a = picture.pixelColor(x, y);
            const QColor b = reference.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96)
                ++differing;
        }
    EXPECT_LT(differing, picture.width() * picture.height() / 50) << "pixels differing from the reference";
}

TEST_F(ProfileWidget, ClicksLeftAndRightOfThePlotGiveTheEnds)
{
    widget.saveVisibilityInformation(true);
    show(eastLine(650000, 500, { 1000, 1100, 1050, 1200, 1150 }));
    ini.set("HEIGHTPROFILE_SHOW_CURRENT_POSITION_MARKER", "true");
    widget.resize(500, widget.heightForWidth(500));
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.repaint();
    const QRect plot = widget.plotRect();
    ASSERT_GT(plot.width(), 100);
    QSignalSpy moved(&widget, &HeightProfileWidget::markerPositionChanged);
    std::vector<std::pair<GeodCoordd, bool>> poi;
    QObject::connect(&widget, &HeightProfileWidget::setPOI, &widget,
        [&poi](GeodCoordd coordinates, bool active) { poi.emplace_back(coordinates, active); });
    const float length = model.getLength(HeightProfileModel::GroundDistance);
    const int frame = widget.contentsRect().left() + 2;
    const int y = frame + plot.center().y();

    // On the plot's left border, but left of its first pixel column.
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + plot.left(), y));
    EXPECT_NEAR(model.currentPathPosition(), 0.0, 1e-3);
    EXPECT_EQ(moved.count(), 1);
    ASSERT_EQ(poi.size(), 1u);
    EXPECT_TRUE(poi.back().second) << "the chart's click is the user's";
    EXPECT_NEAR(poi.back().first.lat, 46.93, 0.05) << "the start of the line";
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + plot.right(), y));
    EXPECT_NEAR(model.currentPathPosition(), length, 1e-2);
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + (plot.left() + plot.right()) / 2, y));
    EXPECT_NEAR(model.currentPathPosition(), length / 2, length / plot.width() * 2);
    EXPECT_NEAR(widget.marker(), length / 2, length / plot.width() * 2);
    EXPECT_NEAR(widget.markerHeight(), model.heightAt(widget.marker(), HeightProfileModel::GroundDistance), 1e-3);
    // A drag moves the marker with the pointer.
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + plot.left() + 10, y));
    QMouseEvent drag(QEvent::MouseMove, QPoint(frame + plot.right() - 10, y), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drag);
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + plot.right() - 10, y));
    EXPECT_GT(model.currentPathPosition(), length * 0.9);
    // A click above the plot is no click into it.
    const double before = model.currentPathPosition();
    QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(frame + plot.left() + 20, frame + 2));
    EXPECT_EQ(model.currentPathPosition(), before);

    // A position from elsewhere (the 3-D view) is not the user's in the chart.
    const std::size_t fromChart = poi.size();
    model.setPathPosition(100.0, HeightProfileModel::GroundDistance);
    ASSERT_EQ(poi.size(), fromChart + 1);
    EXPECT_FALSE(poi.back().second);
    // A new path clears the marker; -1 keeps it cleared.
    model.setPath(nullptr);
    EXPECT_LT(widget.marker(), 0.0f);
    model.setPathPosition(-1.0, HeightProfileModel::GroundDistance);
    EXPECT_LT(widget.marker(), 0.0f);
}

TEST_F(ProfileWidget, TheTooltipHoldsTheStatistics)
{
    const std::string line = eastLine(650000, 300, { 1000, 1100, 1050, 1200, 1150 });
    show(line, "Stats");
    const QString tip = widget.toolTip();
    for (const char* part : { "Ausgangspunkt:</td> <td>1000 m", "Höchster Punkt:</td> <td>1200 m",
             "Schrägdistanz:</td> <td>n.a.", "Tipp: Mit einem Rechtsklick" })
        EXPECT_TRUE(tip.contains(QString::fromUtf8(part))) << part << "\n" << tip.toStdString();
    // The model's length over the ground (on the scene's globe, within a
    // few metres per kilometre of OGR's measure on the ellipsoid).
    const int ground = int(model.getPathLength() + 0.5);
    EXPECT_NEAR(ground, profiletest::groundLengthByOgr(line, 32632), 1200 * 0.003);
    EXPECT_TRUE(tip.contains(QStringLiteral("Horizontaldistanz:</td> <td>%1 m").arg(ground))) << ground;
    const QString ascent = QStringLiteral("Aufstieg gesamt:</td> <td>%1 m").arg(int(model.getAscent() + 0.5));
    EXPECT_TRUE(tip.contains(ascent)) << tip.toStdString();

    // The measuring tool with two points: the slope distance is given.
    auto* tool = new tools::MeasureTool(false);
    ASSERT_TRUE(tools::ToolRegistry::instance().add(tool));
    auto* path = dynamic_cast<tools::PathTool*>(tool->tools().front());
    ASSERT_NE(path, nullptr);
    path->points = { Vector3f(0, 0, 0), Vector3f(1, 0, 0) };
    widget.setModel(&model);
    const QString slope = QStringLiteral("Schrägdistanz:</td> <td>%1 m").arg(int(model.getStraightDistance() + 0.5));
    EXPECT_TRUE(widget.toolTip().contains(slope)) << widget.toolTip().toStdString();
    path->points.push_back(Vector3f(2, 0, 0));
    widget.setModel(&model);
    EXPECT_TRUE(widget.toolTip().contains(QStringLiteral("<td>n.a.</td>")));
    tools::ToolRegistry::instance().remove(tool);
}

TEST_F(ProfileWidget, ProfilesWithoutAChartToSpeakOf)
{
    widget.saveVisibilityInformation(true);
    widget.setShowStartEndLine(true);
    struct Case {
        const char* what;
        std::string wkt;
        int epsg;
        bool marker;
    };
    const Case cases[] = {
        { "no samples (a vertex off the globe)", "LINESTRING Z (11 47 100, 11 95 100)", 4326, false },
        { "no length (both vertices in one place)", eastLine(650000, 0, { 1000, 1000 }), 32632, false },
        { "all heights equal", eastLine(650000, 400, { 1500, 1500, 1500, 1500 }), 32632, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shp::SHPShapefile& file
            = layers.write("bad" + std::to_string(n++), wkbLineString25D, { { c.wkt, "bad" } }, c.epsg);
        shp::SHPObject* object = Layers::object(file, "bad");
        ASSERT_NE(object, nullptr);
        // As the measuring dialog gives bare lines, whatever their samples.
        model.setPathGeometry(object->dataPort()->getGeometryPort(), &file, L"bad", false);
        widget.setModel(&model);
        QImage picture;
        EXPECT_NO_THROW(picture = widget.renderImage(400, 200));
        savedPicture(picture, QStringLiteral("HeightProfileWidget_bad_%1").arg(n));
        model.setPathPosition(10.0, HeightProfileModel::GroundDistance);
        widget.currentPathPositionChanged(10.0);
        EXPECT_EQ(widget.markerPixel(widget.marker()) >= 0, c.marker);
        if (model.getLength(HeightProfileModel::GroundDistance) >= 0.0 && c.marker) {
            // The curve and the start-to-end line lie level at the plot's
            // middle height.
            const QRect plot = widget.plotRect();
            const int middle = (plot.top() + plot.bottom()) / 2;
            const QRect band(plot.left() + 5, middle - 4, plot.width() - 10, 9);
            const QRect above(plot.left() + 5, plot.top(), plot.width() - 10, middle - 4 - plot.top());
            EXPECT_GT(countColour(picture, band, [](QColor c) { return c.lightness() < 60 || crimsonish(c); }),
                band.width());
            EXPECT_EQ(countColour(picture, above, [](QColor c) { return c.lightness() < 60 || crimsonish(c); }), 0);
        }
        // A repaint survives, with or without marker.
        widget.resize(400, 200);
        widget.show();
        widget.repaint();
        widget.hide();
    }
}

} // namespace
