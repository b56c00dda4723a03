// The demo's pins, their cards and the position line as a new user meets
// them: the real program on the demo's relief at 1280 x 800, in a child
// process of its own, fed with real Qt mouse events. The labels of the
// lift stations are drawn whole (compared with the view drawn as a wire
// frame, where no terrain hides anything); a pointer on a pin shows its
// card with the name inside it in a font that fits; waypoints imported
// from a GPX file into "Eigene Touren" are drawn as the user's own points
// (their name in the user's label font and colour); in a narrow window the
// position line stops before the logo. Pictures of each look are kept
// (build/test-pictures/LabelsAndCards_*.png).

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/AbstractText.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserObjectDefaults.h"
#include "terrain/widget/ViewOverlays.h"
#include "tests/OwnDisplay.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/SceneStepDriver.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace labelsandcards {

using scenestep::Driver;
using scenestep::screenOf;
using shellscenario::check;
namespace fs = std::filesystem;

// Rounds to the nearest whole number for the check messages. The checks compare unrounded values,
// so 10.0 and 10.4 can differ in a check and both print as 10.
std::string str(double value)
{
    return std::to_string(int(std::lround(value)));
}

// The two lift stations' labels in magenta, a colour nothing else of the
// demo has, so that their pixels can be told from the relief's and the
// lifts' (red).
void recolourStations(const std::string& pois)
{
    // GDAL opens nothing until its drivers are registered, and this runs before the program itself
    // starts.
    GDALAllRegister();
    // Opened for update because SetFeature below writes back into the layer. A failed open gives
    // null and ends the function before the layer is touched.
    auto* data = static_cast<GDALDataset*>(
        GDALOpenEx(pois.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    check(data != nullptr, "the demo's points open for writing");
    if (!data)
        return;
    OGRLayer* layer = data->GetLayer(0);
    layer->ResetReading();
    int recoloured = 0;
    // Each feature handed out belongs to the caller, so it is destroyed at the end of every pass,
    // whether or not it was a station.
    while (OGRFeature* f = layer->GetNextFeature()) {
        const std::string name = f->GetFieldAsString("NAME");
        if (name == "Talstation" || name == "Bergstation") {
            f->SetField("COLOR", "#ff00ff");
            // SetField changed only the copy in memory; SetFeature puts it into the layer.
            check(layer->SetFeature(f) == OGRERR_NONE, "the station " + name + " is recoloured");
            ++recoloured;
        }
        OGRFeature::DestroyFeature(f);
    }
    check(recoloured == 2, "both stations are in the demo's points");
    // Closing writes out what is still buffered, so it has to happen before the program opens the
    // same points.
    GDALClose(data);
}

// The limits are wide so that softened letter edges still count: pure magenta mixed half and half
// with a mid grey gives about (191, 64, 191) and passes, while the lifts' red (255, 0, 0) fails on
// blue.
bool magenta(const QColor& c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 110;
}

// Red and green must both be high and blue low, so white text (255, 255, 255) does not count,
// while full yellow (255, 255, 0) does.
bool yellow(const QColor& c)
{
    return c.red() > 170 && c.green() > 170 && c.blue() < 110;
}

// Looks the object up by its path in the tree. The result is null when the list, the entry or an
// entry of the right type is missing, so callers test it before use.
shp::SHPObject* demoObject(Driver& d, const char* name)
{
    auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
    auto* item = list ? dynamic_cast<shp::SHPObjectItem*>(list->findItemByPath(QString::fromUtf8(name))) : nullptr;
    return item ? item->object() : nullptr;
}

// The window pixel (Qt coordinates) of the point ICON_HOEHE above an
// icon's anchor: the middle of its pin.
QPointF pinPixel(Driver& d, shp::SHPIcon* icon)
{
    double p[3];
    icon->markerWorldPosition(p);
    const Vector3d anchor(p[0], p[1], p[2]);
    // World positions are measured from the globe's centre, so the anchor's own direction is
    // straight up there, and the icon's height is added along it.
    const Vector3d top = anchor + anchor.normalized() * double(icon->iconHeight());
    const Vector3d window = d.view().getCamera()->projectToWindow(top);
    // The camera counts window rows from the bottom, Qt from the top: in a view 800 high, a
    // projected y of 500 becomes row 300.
    return QPointF(window.x, d.view().height() - window.y);
}

// The horizontal extent of the label's magenta pixels right of the pin, in
// the rows around its middle; 0 when there are none.
int labelExtent(const QImage& picture, QPointF pin, int& left, int& right)
{
    // Starting values that mean "nothing found": with no magenta pixel right stays below left and
    // the result is 0. Otherwise the extent runs from the first to the last column, gaps between
    // letters included: columns 410 to 489 give 80.
    left = picture.width();
    right = -1;
    // The rows are cut to the picture, since a pin near its edge would otherwise ask for pixels
    // outside it. The columns begin 4 to the right of the pin and run to the picture's edge.
    const int y0 = std::max(0, int(pin.y()) - 60), y1 = std::min(picture.height() - 1, int(pin.y()) + 60);
    for (int y = y0; y <= y1; ++y)
        for (int x = std::max(0, int(pin.x()) + 4); x < picture.width(); ++x)
            if (magenta(picture.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right >= left ? right - left + 1 : 0;
}

// A real mouse move over the view to the pixel.
void pointerTo(Driver& d, QPoint at)
{
    // sendEvent returns only after the view has handled the move, so an event on the stack is
    // enough. No button is held, which makes it a hover and not a drag. The screen's own pointer
    // stays where it is; callers move that with QCursor::setPos.
    QMouseEvent event(QEvent::MouseMove, at, d.view().mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&d.view(), &event);
}

// A real click on the item's check box.
void clickBox(shp::SHPListView* list, QTreeWidgetItem* item)
{
    // Scrolled first, because the item's rectangle is taken in viewport coordinates and a click
    // can only land on a row that is in sight.
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(item);
    // The style lays out a place for the check box only when the option says that the item has
    // one.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
}

// What one step leaves for later ones. The steps run after the script functions have returned, so
// their local variables could not carry it. The picture is used twice: first for the start view,
// later for the narrow window with its line.
struct Seen {
    QImage solid;
    QPointF pins[2];
    QPoint waypoint;
};
// The single state lives as long as the process, and the scenario has a process to itself, so it
// starts out empty.
Seen& seen()
{
    static Seen state;
    return state;
}

// The index is shared with the pins in Seen: pins[0] belongs to the first path, which is also the
// station whose card is tested.
const char* const kStations[2] = { "/Talstation", "/Bergstation" };

// Measures each label in two pictures of the same view, solid and wire frame, using one pin
// position for both. It has to come first, as cardScript points at the pins recorded here.
void stationsScript(Driver& d)
{
    d.addAfterFrames("the start view", 2, [&d] {
        seen().solid = screenOf(&d.view());
        testsupport::savePicture(seen().solid, "LabelsAndCards_start");
        for (int i = 0; i < 2; ++i) {
            shp::SHPObject* station = demoObject(d, kStations[i]);
            check(station && station->icon(), std::string("the demo has ") + kStations[i]);
            if (station && station->icon())
                seen().pins[i] = pinPixel(d, station->icon());
        }
        // The same view drawn as a wire frame: nothing of the terrain
        // stands in front of a label there.
        d.view().engine().getRenderOptions().setFlag(RenderOptions::WIREFRAME, true);
    });
    // The flag shows only in frames drawn after it was set, hence a step of its own for the second
    // picture.
    d.addAfterFrames("the wire frame", 2, [&d] {
        const QImage wire = screenOf(&d.view());
        testsupport::savePicture(wire, "LabelsAndCards_wireframe");
        // Put back at once, so that the scripts that follow see the solid relief again.
        d.view().engine().getRenderOptions().setFlag(RenderOptions::WIREFRAME, false);
        for (int i = 0; i < 2; ++i) {
            int left = 0, right = 0, wireLeft = 0, wireRight = 0;
            const int solid = labelExtent(seen().solid, seen().pins[i], left, right);
            const int whole = labelExtent(wire, seen().pins[i], wireLeft, wireRight);
            const QRect around(int(seen().pins[i].x()) - 60, int(seen().pins[i].y()) - 80, 360, 160);
            testsupport::savePicture(seen().solid.copy(around).scaled(around.size() * 2),
                QStringLiteral("LabelsAndCards_label_%1").arg(i));
            // Needed beside the next check: with no label in either picture both extents would be
            // 0 and both right ends -1, and the comparison would hold for nothing.
            check(whole >= 40, std::string(kStations[i]) + "'s label shows in the wire frame: " + str(whole) + " px");
            // Six pixels of play for edges that blend differently with the ground behind. With 90
            // px in the wire frame, 84 px over the terrain pass and 83 fail. The right end is
            // compared too, so a label cut off at its tail is noticed.
            check(solid + 6 >= whole && std::abs(right - wireRight) <= 6,
                std::string(kStations[i]) + "'s label is drawn whole over the terrain: " + str(solid) + " px of "
                    + str(whole) + ", ending at " + str(right) + " instead of " + str(wireRight));
        }
    });
}

void cardScript(Driver& d)
{
    d.add("the screen's pointer over the view", [&d] {
        // The view picks what lies under the pointer while it is over it.
        QCursor::setPos(d.view().mapToGlobal(seen().pins[0].toPoint()));
    });
    // Repeated until the pin reports the hover. update() only schedules a repaint, so the state
    // read right after it may still be that of an earlier round.
    d.addUntil("the pointer on the station's pin", [&d] {
        shp::SHPObject* station = demoObject(d, kStations[0]);
        // Ends the waiting when there is no station; its absence was already checked in the first
        // step.
        if (!station)
            return true;
        pointerTo(d, seen().pins[0].toPoint());
        d.view().update();
        return station->isHovered();
    });
    d.addAfterFrames("its card", 2, [&d] {
        shp::SHPObject* station = demoObject(d, kStations[0]);
        shp::SHPIcon* icon = station ? station->icon() : nullptr;
        if (!icon)
            return;
        const QImage picture = screenOf(&d.view());
        testsupport::savePicture(picture, "LabelsAndCards_card");
        check(icon->lastDraw().hover && icon->lastDraw().popup, "the hovered pin shows its card and its name");
        // Window pixels with y up; the picture's rows go down.
        float card[4];
        // Filled as left, bottom, width and height, as the conversion below reads it.
        icon->hoverRect(icon->hoverX(), icon->hoverY(), card);
        const int h = d.view().height();
        // Qt wants the top edge, so the height is taken off as well: in a view 800 high, a card
        // with its bottom at 500 and a height of 90 starts at row 210.
        const QRectF cardRect(std::floor(card[0]), h - std::floor(card[1]) - card[3], card[2], card[3]);
        const QRectF nameRect(icon->labelX(), h - icon->labelY() - icon->labelHeight(), icon->labelWidth(),
            icon->labelHeight());
        // The cut-out has 40 pixels more on every side, which is why 80 is added to both sizes
        // before enlarging threefold.
        testsupport::savePicture(picture.copy(cardRect.toRect().adjusted(-40, -40, 40, 40)).scaled(
                                     (cardRect.size().toSize() + QSize(80, 80)) * 3),
            "LabelsAndCards_card_closeup");
        // The minimum width keeps a collapsed card from counting as one.
        check(cardRect.width() > 50 && cardRect.contains(nameRect),
            "the name's box lies inside the card: box " + str(nameRect.x()) + "," + str(nameRect.y()) + " "
                + str(nameRect.width()) + " x " + str(nameRect.height()) + ", card " + str(cardRect.x()) + ","
                + str(cardRect.y()) + " " + str(cardRect.width()) + " x " + str(cardRect.height()));
        check(nameRect.height() <= cardRect.height() / 2, "the name's font fits the card");
        // The name's pixels: light text on the box's dark ground, inside it.
        int light = 0, dark = 0;
        // Two pixels are left off on each side to keep the box's border out of the counts, and the
        // cut with the picture keeps pixelColor within range.
        const QRect inner = nameRect.toRect().adjusted(2, 2, -2, -2).intersected(picture.rect());
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // A comparison adds 0 or 1. Lightness from 110 to 200, as on softened letter
                // edges, counts for neither side.
                light += c.lightness() > 200;
                dark += c.lightness() < 110;
            }
        // An inner box of 60 x 18 has 1080 pixels and needs at least 360 dark ones and 15 light
        // ones, so neither an empty box nor a plain light patch passes.
        check(light >= 15 && dark >= inner.width() * inner.height() / 3,
            "the name is drawn in its box on the card: " + std::to_string(light) + " light and "
                + std::to_string(dark) + " dark pixels");
        // Both the screen's pointer and the view's last move leave the pin, so that its card does
        // not stay up for the next script.
        QCursor::setPos(d.view().mapToGlobal(QPoint(5, 5)));
        pointerTo(d, QPoint(5, 5));
    });
}

// "Von GPX importieren" on "Eigene Touren" with two waypoints in the view's
// lower half: each is drawn as the user's own label, its name in the
// user's label colour above its point.
void waypointScript(Driver& d)
{
    // Picks a point on the visible relief and writes it to the file, so that the imported waypoint
    // must appear at a pixel known beforehand.
    d.add("a GPX file of waypoints imported", [&d] {
        const int w = d.view().width(), h = d.view().height();
        seen().waypoint = QPoint(w / 2, h * 3 / 4);
        bool hit = false;
        // The depth is read with rows counted from the bottom: in a view 600 high the waypoint's
        // row 450 is passed as 150.
        const Vector3d g = d.view().getCamera()->pickDepth(seen().waypoint.x(), h - seen().waypoint.y(), hit);
        check(hit, "the relief is under the waypoint");
        const GeodCoordd at = Datum::sphere(6378137.0).toGeodetic(g);
        char point[200];
        // Eight decimals of a degree are about a millimetre on the ground, far below a pixel's
        // size.
        std::snprintf(point, sizeof point, "<wpt lat=\"%.8f\" lon=\"%.8f\"><ele>0</ele><name>Grenzstein</name></wpt>",
            at.lat, at.lon);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the import reads it.
        std::ofstream((fs::current_path() / "steine.gpx").string())
            << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"receiver\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">"
            << point << "</gpx>\n";
        // Answers the import's file dialog with the path just written, so that no dialog has to be
        // operated.
        setFileDialogHook([](FileDialogKind, QWidget*, const QString&, const QString&) {
            return QString::fromStdString((fs::current_path() / "steine.gpx").string());
        });
        // Any dialog the import brings up counts as a failure and is rejected straight away, so it
        // cannot hold up the run.
        dialogHooks().runDialog = [](QDialog& dialog) {
            check(false, "no message: " + dialog.windowTitle().toStdString());
            return int(QDialog::Rejected);
        };
        TabContainerWidget* tabs = d.window().explorerTabWidget();
        // The tree's tab has to be in front, or the clicks below would go to a widget that is not
        // shown.
        tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
        auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
        QTreeWidgetItem* tours = list ? list->findItemByPath(QStringLiteral("/Eigene Touren")) : nullptr;
        check(tours != nullptr, "Eigene Touren is in the tree");
        if (!tours)
            return;
        auto* entry = dynamic_cast<shp::SHPListItem*>(tours);
        // A click on the box toggles it, so an entry that is already on must be left alone.
        if (entry && !entry->isOn())
            clickBox(list, tours);
        list->scrollToItem(tours);
        // Clicks the row as a user would before its menu is opened; the actions are then asked for
        // this same entry and told apart by their visible text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(tours).center());
        QAction* import = nullptr;
        for (QAction* action : list->popupActions(entry))
            if (action->text() == QStringLiteral("Von GPX importieren"))
                import = action;
        check(import != nullptr, "its menu offers Von GPX importieren");
        if (import)
            import->trigger();
        // Taken out only after trigger() has returned, as the import asks for its file while it
        // runs.
        setFileDialogHook(nullptr);
        dialogHooks().runDialog = nullptr;
    });
    d.add("the waypoint's entry switched on", [&d] {
        auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
        // The path is made of the folder, the file's name without its ending and the name from the
        // wpt element; a change to either name above has to be repeated here and in the next step.
        auto* entry = dynamic_cast<shp::SHPListItem*>(
            shp::findListItem(list, QStringLiteral("//Eigene Touren/steine/Grenzstein")));
        check(entry != nullptr, "the waypoint is in the tree");
        if (entry && !entry->isOn())
            clickBox(list, entry);
    });
    d.addAfterFrames("the waypoint drawn", 2, [&d] {
        ugo::UserGeoObjectManager* manager = d.view().userObjectManager();
        auto* waypoint = dynamic_cast<ugo::UserGeoShapeObject*>(
            manager ? manager->findShapeObject("//Eigene Touren/steine/Grenzstein") : nullptr);
        check(waypoint != nullptr, "the waypoint is the user's object");
        shp::SHPObject* object = waypoint ? waypoint->shapeObject() : nullptr;
        shp::SHPIcon* icon = object ? object->icon() : nullptr;
        check(icon != nullptr, "the waypoint has its marker");
        if (!icon)
            return;
        // The expected values are read from the current defaults instead of being written down
        // here, so a changed default size, font or height needs no change in these checks.
        const ugo::UserObjectDefaults& own = ugo::UserObjectDefaults::current();
        check(icon->lastDraw().label && icon->lastDraw().text == L"Grenzstein", "the waypoint's name is drawn");
        check(std::lround(icon->fontSize()) == own.labelFontSize,
            "the name has the size of the user's own labels: " + str(icon->fontSize()) + " instead of "
                + std::to_string(own.labelFontSize));
        check(icon->font() == own.labelFont, "the name has the font of the user's own labels: " + icon->font());
        check(std::lround(icon->iconHeight()) == own.poiIconHeight,
            "the name stands as high as the user's own labels: " + str(icon->iconHeight()));
        const QImage picture = screenOf(&d.view());
        testsupport::savePicture(picture, "LabelsAndCards_waypoint");
        const QPoint at = seen().waypoint;
        // Reaches 160 rows above the point and only 20 below it, because the name stands above its
        // waypoint.
        const QRect around = QRect(at.x() - 120, at.y() - 160, 240, 180).intersected(picture.rect());
        testsupport::savePicture(picture.copy(around).scaled(around.size() * 2), "LabelsAndCards_waypoint_closeup");
        int name = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                name += yellow(picture.pixelColor(x, y));
        // The colour is the one default not read from the settings: yellow() has its limits built
        // in, so another default label colour needs another test there.
        check(name >= 20, "the name shows above the waypoint in the user's label colour: " + std::to_string(name)
                + " yellow pixels");
    });
}

// The window made narrow: the position line, with the cursor over the
// relief, ends before the logo; the logo looks the same with the line
// switched off.
void positionLineScript(Driver& d)
{
    // Comes after the other scripts, since a resized view would no longer match the pin and
    // waypoint pixels recorded before.
    d.add("a narrow window", [&d] { d.window().resize(760, 800); });
    d.addAfterFrames("the pointer over the relief", 2, [&d] {
        const QPoint middle(d.view().width() / 2, d.view().height() / 2);
        QCursor::setPos(d.view().mapToGlobal(middle));
        pointerTo(d, middle);
        d.view().update();
    });
    d.addAfterFrames("the line shown", 2, [&d] {
        auto* line = dynamic_cast<TextOverlay*>(OverlayManager::instance()->getOverlay("/OSD"));
        check(line && line->blockCount() == 1, "the view has its position line");
        QString drawn;
        if (line && line->blockCount() == 1) {
            const AbstractText& text = line->textBlock(0)->text;
            // The overlay's text gives out single characters, so the string is put together one by
            // one.
            for (unsigned i = 0; i < text.length(); ++i)
                drawn += QChar(char16_t(text.charAt(i)));
        }
        check(drawn.startsWith(QStringLiteral("Cursorposition")) || drawn.contains(QLatin1Char(':')),
            "the line shows the cursor's position: " + drawn.toStdString());
        // Takes the place of the start view's picture, which no later step needs.
        seen().solid = screenOf(&d.view());
        testsupport::savePicture(seen().solid, "LabelsAndCards_narrow_line");
        d.view().setOSDVisible(false);
    });
    d.addAfterFrames("the line hidden", 2, [&d] {
        const QImage without = screenOf(&d.view());
        d.view().setOSDVisible(true);
        const QImage& with = seen().solid;
        const int w = d.view().width(), h = d.view().height();
        const QRect logo = ViewOverlays::logoViewport(w);
        // The logo's viewport counts from the bottom as well: in a view 700 high, one at y 10 with
        // a height of 30 has its top at row 660.
        const QRect logoRect(logo.x(), h - logo.y() - logo.height(), logo.width(), logo.height());
        // The line's pixels: where the two pictures differ in its rows.
        int lineRight = -1, logoChanged = 0;
        // Only the lowest 40 rows are compared, so the view has to be at least that high.
        for (int y = h - 40; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
                const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                    + std::abs(a.blue() - b.blue());
                // The three channels' differences are added up, and small ones are ignored: 20 in
                // each channel make 60 and do not count, 21 in each make 63 and do.
                if (difference > 60) {
                    lineRight = std::max(lineRight, x);
                    logoChanged += logoRect.contains(x, y);
                }
            }
        // Without any changed pixel lineRight would still be -1 and the next check would pass, so
        // the line must first be seen to reach past x 200.
        check(lineRight > 200, "the position line is drawn: it reaches x " + std::to_string(lineRight));
        check(logoChanged == 0 && lineRight < logoRect.left(),
            "the position line ends before the logo: at x " + std::to_string(lineRight) + ", the logo from "
                + std::to_string(logoRect.left()) + " (" + std::to_string(logoChanged) + " of its pixels changed)");
    });
}

// Runs the whole scenario and ends the process. The work folder and its points are finished before
// the program starts, because the program loads them.
[[noreturn]] void labelsScenario()
{
    const std::string work = demoscene::prepareWork("labelsandcards", 1280, 800);
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    recolourStations(work + "/shapes/pois.shp");
    // The project's name on the command line and the waypoint file are both relative to this
    // folder.
    fs::current_path(work);
    // The platform has to be chosen before the application object is made, as Qt reads the
    // variable then.
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Qt calls this while the application object is being made, which happens inside
    // startApplication and out of reach here. It takes a plain function, so the lambda captures
    // nothing. The order of the scripts matters: each builds on the view its predecessors left.
    qAddPreRoutine([] {
        new Driver([](Driver& d) {
            stationsScript(d);
            cardScript(d);
            waypointScript(d);
            positionLineScript(d);
        });
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo.tq3d" });
    // Returns only once the program has ended, so the result is its real exit code.
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    shellscenario::finish();
}

class LabelsAndCards : public ::testing::Test {
protected:
    // With this style the death test starts the test program anew for its child instead of
    // carrying on in a bare fork, so Qt and GDAL begin there in a fresh process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(LabelsAndCards, StationLabelsAreWholeACardHoldsItsNameWaypointsLookLikeOwnPointsAndTheLineStopsBeforeTheLogo)
{
    EXPECT_EXIT(labelsScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace labelsandcards
