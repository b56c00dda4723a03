// The shape widget and its companions: one widget and one terrain
// information at a time, the profile and player it carries, the view it
// serves, the tooltip's delay and providers, group objects, the selection
// marked for drawing, and the links of objects (only web addresses reach
// the desktop's handler).

#include "shapelib/SHPWidget.h"

#include "config/INIFile.h"
#include "shapelib/SHPFieldMapping.h"
#include "shapelib/SHPGroupObject.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPSelectionEventViewUpdater.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "shapelib/SHPToolTip.h"
#include "shapelib/SHPWidgetHost.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace shapewidgettest {
namespace {

// Sets configuration keys for one test and erases them when the scope ends, so that a later test
// finds its defaults again. The keys are erased, not put back to an earlier value, so it suits
// keys that are unset outside the test.
class WidgetIniScope {
public:
    ~WidgetIniScope()
    {
        for (const std::string& key : m_keys)
            INIFile::instance().erase(key);
    }
    void set(const std::string& key, const std::string& value)
    {
        INIFile::instance().setString(key, value);
        m_keys.push_back(key);
    }

private:
    std::vector<std::string> m_keys;
};

// The profile panel as the program above the vector layer makes it.
class FakeProfile : public QWidget {
    Q_OBJECT
Q_SIGNALS:
    // The tests emit these by hand to play the part of the real panel: autoHidden carries the new
    // visibility of the player and the frame, Shown makes the layer tree scroll to its selection.
    void autoHidden(bool visible);
    void Shown();
};

// The view the widget serves.
class FakeView : public QObject, public shp::SHPWidgetHost {
    Q_OBJECT
public:
    QObject* shapeHostObject() override { return this; }
    HeightQuery* shapeHostHeightQuery() override { return nullptr; }
    bool shapeHostHeightRange(const double[3], float& lo, float& hi) override
    {
        // A fixed range whatever the point, so that a test can recognise these two numbers when
        // they come back through the widget's terrain information.
        lo = 1200.0f;
        hi = 1300.0f;
        return true;
    }
    QObject* shapeHostCameraController() override { return &controller; }
    void shapeHostRequestRedraw() override { ++redraws; }

    QObject controller;
    int redraws = 0;
    std::vector<int> blending;

public Q_SLOTS:
    // Keeps the values in order of arrival, so a doubled connection shows up as a repeated value:
    // 30, 31, 31 instead of 30, 31.
    void setTextureBlending(int value) { blending.push_back(value); }
    void setTextureBlendingChannels(std::string, std::string) { }
};

// What one call of bindFollowPathPlayer was given. Both pointers are null when the widget has lost
// its view.
struct PlayerBinding {
    QWidget* profile;
    QObject* modeSource;
};

// Installs makers of a fake profile and player for one test and records
// what the player is given.
class PartsScope {
public:
    PartsScope()
    {
        // A reference to the parts shared by the whole process, so the assignments below take
        // effect for widgets made afterwards. The copy in m_saved has to be taken before the first
        // of them.
        shp::SHPWidgetParts& parts = shp::shapeWidgetParts();
        m_saved = parts;
        parts.makeHeightProfile = [] { return new FakeProfile; };
        // This maker and the binder below capture this and write into the scope's members, so the
        // scope must outlive the widgets that call them. The tests declare it before the widget
        // for that reason.
        parts.makeFollowPathPlayer = [this](const QString& prefix, unsigned buttons) {
            playerPrefix = prefix;
            playerButtons = buttons;
            return new QWidget;
        };
        parts.bindFollowPathPlayer = [this](QWidget*, QWidget* profile, QObject* modeSource) {
            bindings.push_back({ profile, modeSource });
        };
    }
    // Puts the whole set back, which also drops the makers that still point to this scope.
    ~PartsScope() { shp::shapeWidgetParts() = m_saved; }

    QString playerPrefix;
    unsigned playerButtons = 0;
    std::vector<PlayerBinding> bindings;

private:
    shp::SHPWidgetParts m_saved;
};

// Common ground of the widget tests. The constructor sees to the Qt application first, because a
// QWidget can't be made without one. The ini member goes with the fixture, after the locals of the
// test body, so keys set through it last until the end of the test, across its inner blocks.
class ShapeWidget : public testing::Test {
protected:
    ShapeWidget() { testsupport::qtApplication(); }
    std::unique_ptr<shp::SHPWidget> make(bool withProfile = false)
    {
        return std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), withProfile, nullptr, nullptr);
    }
    WidgetIniScope ini;
};

TEST_F(ShapeWidget, OneWidgetAndOneTerrainInformationAtATime)
{
    {
        auto first = make();
        EXPECT_EQ(shp::SHPWidget::instance(), first.get());
        ASSERT_NE(shp::SHPTerrainInfo::instance(), nullptr) << "the widget is the terrain information";
        // Caught by hand because the message is checked too, which EXPECT_THROW would not do. FAIL
        // records the failure and returns from the test if the constructor lets the second widget
        // through.
        try {
            shp::SHPListView list;
            shp::SHPWidget second(&list);
            FAIL() << "a second widget was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "only one instance of shp::SHPWidget can exist at one time");
        }
        EXPECT_EQ(shp::SHPWidget::instance(), first.get()) << "the refused one leaves the first in place";
    }
    EXPECT_EQ(shp::SHPWidget::instance(), nullptr);
    EXPECT_EQ(shp::SHPTerrainInfo::instance(), nullptr);

    {
        // Registers itself as the terrain information in its constructor, so the widget made next
        // finds the place taken by something else.
        shapetest::FlatTerrain elsewhere(0.0f, 1.0f);
        try {
            make();
            FAIL() << "a widget was made beside another terrain information";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "shp::SHPWidget: shp::SHPTerrainInfo has already been initialized in a different way");
        }
        // An object whose constructor throws gets no destructor call, so the constructor itself
        // has to take back the instance pointer before the exception leaves it.
        EXPECT_EQ(shp::SHPWidget::instance(), nullptr) << "a refused widget is not left behind as the instance";
        EXPECT_EQ(shp::SHPTerrainInfo::instance(), &elsewhere);
    }
    // After the refusal a widget can be made again.
    EXPECT_NO_THROW(make());
}

TEST_F(ShapeWidget, TheDestructorReportsABrokenInvariantAndThrowsNothing)
{
    auto widget = make();
    // Has to come after the widget: made before it, the foreign terrain would make the widget's
    // constructor throw, as the test above shows, and the destructor would never be reached.
    shapetest::FlatTerrain foreign(0.0f, 1.0f); // replaces the widget's registration
    // Made before the reset, as the line looked for below is written while the destructor runs.
    testsupport::CapturedLog log(1);
    EXPECT_NO_THROW(widget.reset());
    EXPECT_NE(log.take().find("invalid state: shp::SHPTerrainInfo instance was illegaly changed"), std::string::npos);
    EXPECT_EQ(shp::SHPTerrainInfo::instance(), &foreign) << "someone else's registration is left alone";
    EXPECT_EQ(shp::SHPWidget::instance(), nullptr);
}

// Follows a height request from the registered terrain information through the widget to its view.
// Without a view the answer is false; with one, the view's 1200 and 1300 arrive unchanged, which
// is why they can be compared exactly.
TEST_F(ShapeWidget, TheTerrainInformationAsksTheViewTheWidgetServes)
{
    auto widget = make();
    float lo = 0.0f, hi = 0.0f;
    const double point[3] = { 4e6, 7e5, 4.8e6 };
    EXPECT_FALSE(shp::SHPTerrainInfo::instance()->heightRange(point, lo, hi)) << "no view, no heights";
    FakeView view;
    widget->setEngineWidget(&view);
    ASSERT_TRUE(shp::SHPTerrainInfo::instance()->heightRange(point, lo, hi));
    EXPECT_EQ(lo, 1200.0f);
    EXPECT_EQ(hi, 1300.0f);
    widget->requestRedraw();
    EXPECT_EQ(view.redraws, 1);
}

// Three widgets in turn, each in its own block because two can't exist at once: without a profile,
// with one, and with one while the player's function is switched off.
TEST_F(ShapeWidget, TheProfileAndThePlayerComeOnlyWithTheProfile)
{
    PartsScope parts;
    {
        auto plain = make(false);
        EXPECT_EQ(plain->heightProfilePanel(), nullptr);
        EXPECT_EQ(plain->followPathPlayer(), nullptr) << "without profile no player";
        EXPECT_EQ(plain->profileFrame(), nullptr);
    }
    {
        ini.set("FOLLOW_PATH_OPTIONS", "1");
        auto widget = make(true);
        ASSERT_NE(widget->heightProfilePanel(), nullptr);
        ASSERT_NE(widget->followPathPlayer(), nullptr);
        EXPECT_EQ(parts.playerPrefix, QStringLiteral("FOLLOW_PATH_WIDGET"));
        EXPECT_EQ(parts.playerButtons, 95u) << "the options button with FOLLOW_PATH_OPTIONS";
        // In Qt isVisible is true for a child only if its ancestors are shown as well, so without
        // this the visibility checks on the player and the frame would fail whatever the profile
        // emits.
        widget->show();
        // The player follows the profile's visibility; the frame shows only with it.
        auto* profile = static_cast<FakeProfile*>(widget->heightProfilePanel());
        Q_EMIT profile->autoHidden(true);
        EXPECT_TRUE(widget->followPathPlayer()->isVisible());
        EXPECT_TRUE(widget->profileFrame()->isVisible());
        Q_EMIT profile->autoHidden(false);
        EXPECT_FALSE(widget->followPathPlayer()->isVisible());
        EXPECT_FALSE(widget->profileFrame()->isVisible());

        // A profile handed in replaces the one made, which goes.
        QPointer<QWidget> made = profile;
        // Lives on the stack, unlike the panel made by the maker, so it must never be left to the
        // widget to delete.
        FakeProfile handed;
        widget->setHeightProfilePanel(&handed);
        // Deletion by deleteLater waits for an event loop, and none runs here. Delivering the
        // DeferredDelete events by hand lets it happen now, and the QPointer turns null once the
        // panel is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(made.isNull());
        Q_EMIT handed.autoHidden(true);
        EXPECT_TRUE(widget->followPathPlayer()->isVisible()) << "the player follows the new profile";
        // The handed panel was declared after the widget and is destroyed before it, so it is
        // taken out while it is still alive.
        widget->setHeightProfilePanel(nullptr);
    }
    {
        ini.set("AVAILABILITY/FOLLOW_PATH_FUNCTION", "0");
        auto widget = make(true);
        // Still 95, because FOLLOW_PATH_OPTIONS was set in the block before and stays set until
        // the fixture goes. The missing function changes the player's visibility, not its buttons.
        EXPECT_EQ(parts.playerButtons, 95u);
        widget->show();
        Q_EMIT static_cast<FakeProfile*>(widget->heightProfilePanel())->autoHidden(true);
        EXPECT_FALSE(widget->followPathPlayer()->isVisible()) << "the player stays hidden without the function";
    }
}

// The icons' display factors come from the configuration when the widget
// is made; without keys they keep their defaults.
TEST_F(ShapeWidget, TheIconFactorsAreReadFromTheConfiguration)
{
    // The settings are shared by the process and rewritten whenever a widget is made, so they are
    // kept here and put back at the end for the tests that follow.
    const shp::SHPIconSettings saved = shp::iconSettings();
    {
        auto widget = make();
        EXPECT_FLOAT_EQ(shp::iconSettings().hoverScale, 1.15f);
        EXPECT_FLOAT_EQ(shp::iconSettings().fontTextureScale, 1.5f);
        EXPECT_FLOAT_EQ(shp::iconSettings().poleWidth, 3.0f);
    }
    // The keys are set before the next widget is made, since its constructor is what reads them.
    ini.set("ICON_HIGHLIGHT_SCALE_FACTOR", "1.4");
    ini.set("SHAPE_FONT_TEXTURE_SCALE", "2");
    ini.set("ICON_LINE_SELECTION_SCALE_FACTOR", "5.5");
    {
        auto widget = make();
        EXPECT_FLOAT_EQ(shp::iconSettings().hoverScale, 1.4f);
        EXPECT_FLOAT_EQ(shp::iconSettings().fontTextureScale, 2.0f);
        EXPECT_FLOAT_EQ(shp::iconSettings().poleWidth, 5.5f);
    }
    // A font scale that would rasterise nothing keeps the default.
    ini.set("SHAPE_FONT_TEXTURE_SCALE", "0");
    {
        auto widget = make();
        // The widget before left 2.0 in the shared settings, so 1.5 shows that a refused value
        // leads back to the default and not to whatever was there last.
        EXPECT_FLOAT_EQ(shp::iconSettings().fontTextureScale, 1.5f);
    }
    shp::iconSettings() = saved;
}

// The profile showing itself scrolls the layer tree to its selected entry.
TEST_F(ShapeWidget, TheProfileShowingScrollsTheTreeToTheSelectedEntry)
{
    PartsScope parts;
    auto widget = make(true);
    shp::SHPListView* tree = widget->listView();
    widget->resize(200, 300);
    widget->show();
    // The tree has its real size and layout only once the window is on screen, and the rectangles
    // compared below depend on both.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    QTreeWidgetItem* last = nullptr;
    // Sixty entries are far more than a window 300 high can show. The number is padded to two
    // digits, as in "Weg 07", so that sorting by text gives the order of the numbers and the entry
    // made last, "Weg 59", ends up at the bottom.
    for (int i = 0; i < 60; ++i)
        last = tree->createObjectItem(nullptr, QStringLiteral("Weg %1").arg(i, 2, 10, QLatin1Char('0')), nullptr);
    tree->sortItems(0, Qt::AscendingOrder);
    last->setSelected(true);
    // Selecting may itself move the view, so the list is sent back to its top before the starting
    // position is checked.
    tree->scrollToTop();
    QCoreApplication::processEvents();
    ASSERT_FALSE(tree->viewport()->rect().isEmpty());
    // The entry must start out of sight, otherwise the check after the signal would pass without
    // any scrolling. The check before it rules out an empty viewport, which intersects nothing.
    ASSERT_FALSE(tree->viewport()->rect().intersects(tree->visualItemRect(last)));
    Q_EMIT static_cast<FakeProfile*>(widget->heightProfilePanel())->Shown();
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualItemRect(last).center()))
        << "the entry at " << tree->visualItemRect(last).y() << " in a list " << tree->viewport()->height() << " high";
}

TEST_F(ShapeWidget, TheViewIsSetOnceAndTheSliderAndPlayerFollowIt)
{
    PartsScope parts;
    auto widget = make(true);
    FakeView view;
    widget->setEngineWidget(&view);
    // Making the widget binds nothing yet; the first binding comes with the view, when there is a
    // mode source to give to the player.
    ASSERT_EQ(parts.bindings.size(), 1u);
    EXPECT_EQ(parts.bindings[0].profile, widget->heightProfilePanel());
    EXPECT_EQ(parts.bindings[0].modeSource, &view.controller);
    widget->setBlendValue(30);

    widget->setEngineWidget(&view);
    EXPECT_EQ(parts.bindings.size(), 1u) << "the same view changes nothing";
    widget->setBlendValue(31);
    // Setting the same view again must not connect the slider a second time, or 31 would arrive
    // twice.
    EXPECT_EQ(view.blending, (std::vector<int> { 30, 31 })) << "the slider is connected once";

    widget->setEngineWidget(nullptr);
    ASSERT_EQ(parts.bindings.size(), 2u);
    EXPECT_EQ(parts.bindings[1].profile, nullptr) << "without a view the player loses its profile";
    EXPECT_EQ(parts.bindings[1].modeSource, nullptr) << "and its mode source";
    widget->setBlendValue(32);
    // The value 32 goes nowhere: taking the view away has also cut the slider's connection, so the
    // list keeps its two entries.
    EXPECT_EQ(view.blending.size(), 2u);
    EXPECT_EQ(widget->blendLayerTarget(), nullptr);

    // The landed blend hand-over takes the view as the widget's view.
    widget->connectBlendLayer(&view);
    // connectBlendLayer and setEngineWidget end in the same state, so the view given to one is
    // what engineWidget returns, and null clears it.
    EXPECT_EQ(widget->engineWidget(), &view);
    widget->connectBlendLayer(nullptr);
    EXPECT_EQ(widget->engineWidget(), nullptr);
}

// Replaces the pick in the view by a fixed answer and counts how often it is asked. It hands back
// the last pointer position, which lets a test follow a position from setLastPointer to the
// tooltip signal. The colour is left as the caller passed it.
class PickingWidget : public shp::SHPWidget {
public:
    PickingWidget()
        : shp::SHPWidget(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr)
    {
    }
    bool pickAtLastPointer(QString& text, QPoint& position, Vector4f&, unsigned& size) override
    {
        ++picks;
        text = QStringLiteral("Hütte");
        position = lastPointer();
        size = 12;
        return true;
    }
    int picks = 0;
};

TEST_F(ShapeWidget, TheTooltipWaitsItsDelayAndASuspendedOneNeverFires)
{
    {
        // In a block of its own, as this widget must be gone before the PickingWidget below can be
        // made.
        auto widget = make();
        EXPECT_EQ(widget->toolTip()->delay(), 300);
        EXPECT_EQ(widget->toolTip()->timer()->interval(), 300);
        EXPECT_TRUE(widget->toolTip()->timer()->isSingleShot());
        EXPECT_TRUE(widget->toolTip()->timer()->isActive()) << "the first delay starts with the widget";
    }
    // Set before the widget exists, because the timer's interval is fixed from the configuration
    // when the widget is made.
    ini.set("TOOLTIP_DELAY", "750");
    PickingWidget widget;
    EXPECT_EQ(widget.toolTip()->timer()->interval(), 750);

    std::vector<std::pair<QPoint, QString>> shown;
    QObject::connect(&widget, &shp::SHPWidget::relativeToolTipToShow,
        [&](QPoint at, QString text, Vector4f, unsigned) { shown.emplace_back(at, text); });
    widget.setLastPointer(QPoint(40, 60));
    // Does at once what the timer would do after 750 ms, so the test needn't wait: one pick, then
    // one signal with the picked text at (40, 60).
    widget.toolTip()->updateToolTip();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QPoint(40, 60));
    EXPECT_EQ(shown[0].second, QStringLiteral("Hütte"));

    widget.setColorPickingMode(true);
    EXPECT_TRUE(widget.ownToolTipsSuppressed());
    EXPECT_FALSE(widget.toolTip()->timer()->isActive());
    widget.toolTip()->restart();
    EXPECT_FALSE(widget.toolTip()->timer()->isActive()) << "restart does nothing while suspended";
    widget.toolTip()->updateToolTip();
    // The one pick counted is that of the first updateToolTip; the call made while suspended adds
    // none.
    EXPECT_EQ(widget.picks, 1) << "a suspended tooltip never picks";

    // The landed switch forwards to the same suspension.
    widget.suppressOwnToolTips(false);
    // Lifting the suspension starts the delay again by itself, without a call of restart.
    EXPECT_TRUE(widget.toolTip()->timer()->isActive());

    int hidden = 0;
    QObject::connect(&widget, &shp::SHPWidget::toolTipToHide, [&] { ++hidden; });
    widget.hideToolTip();
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(widget.toolTip()->text().isEmpty());
}

// A tooltip provider with a fixed answer. It registers its own address when made and withdraws it
// when destroyed, so the block it stands in decides how long it is asked, and it must not be moved
// in memory meanwhile.
struct Provider : shp::SHPTooltipProvider {
    Provider(bool accepts, unsigned priority, std::wstring text)
        : accepts(accepts)
        , priority(priority)
        , text(std::move(text))
    {
        shp::SHPTooltipRegistry::addProvider(this);
    }
    ~Provider() override { shp::SHPTooltipRegistry::removeProvider(this); }
    void provideTooltip(shp::SHPObject*, int, bool& handled, unsigned& p, std::wstring& t) override
    {
        // Priority and text are filled in even when the provider declines, so the registry has to
        // look at handled before it uses them.
        handled = accepts;
        p = priority;
        t = text;
    }
    bool accepts;
    unsigned priority;
    std::wstring text;
};

TEST(ShapeTooltipProviders, TheLaterAcceptingProviderWinsAndPriorityZeroAddsNothing)
{
    {
        // An array, because its elements have rising addresses: the second provider is sure to
        // come after the first in the registry's order, which two separate variables would not
        // guarantee.
        Provider providers[2] = { { true, 1, L"erster" }, { true, 5, L"zweiter" } };
        // The registry's order is the providers' address order.
        EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(nullptr, 0), L"zweiter");
    }
    {
        Provider providers[2] = { { true, 3, L"Text" }, { true, 0, L"ohne Vorrang" } };
        EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(nullptr, 0), L"Text");
    }
    {
        // The second provider has the later place and the higher priority, 9 against 3, yet
        // declines, so the first one's text stays.
        Provider providers[2] = { { true, 3, L"Text" }, { false, 9, L"abgelehnt" } };
        EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(nullptr, 0), L"Text");
    }
    EXPECT_EQ(shp::SHPTooltipRegistry::tooltipText(nullptr, 0), L"") << "no provider, no text";
}

TEST(ShapeGroupObjects, IdsCountDownAndAMissingPageGivesTheDefaultPage)
{
    // The three are made directly one after the other, which is what lets the test expect ids
    // without a gap: with a at -5, b would be -6 and c -7.
    shp::SHPGroupObject a("a.html", "");
    shp::SHPGroupObject b;
    shp::SHPGroupObject c("", "c-alt.html");
    EXPECT_LT(a.id(), 0);
    EXPECT_EQ(b.id(), a.id() - 1);
    EXPECT_EQ(c.id(), a.id() - 2);
    shp::SHPGroupObject copy = c;
    EXPECT_EQ(copy.id(), c.id()) << "a copy is the same group";

    WidgetIniScope ini;
    ini.set(INIFile::localizedKey("SHAPE_DEFAULT_HTML"), "standard.html");
    // Page 0 is the first constructor argument and page 1 the second. An empty name and a page
    // number beyond these two both give the configured default page and count as missing.
    struct Case {
        const shp::SHPGroupObject* group;
        int page;
        const char* html;
        bool missing;
    } cases[] = {
        { &a, 0, "a.html", false },
        { &a, 1, "standard.html", true },
        { &c, 0, "standard.html", true },
        { &c, 1, "c-alt.html", false },
        { &a, 2, "standard.html", true },
    };
    for (const Case& k : cases) {
        // Starts with the opposite of the expected value, so the check fails if html leaves the
        // flag unwritten.
        bool missing = !k.missing;
        EXPECT_EQ(k.group->html(k.page, &missing), k.html) << k.page;
        EXPECT_EQ(missing, k.missing) << k.page;
    }
    // The flag is optional; a caller who doesn't need it passes null.
    EXPECT_EQ(a.html(0, nullptr), "a.html");
    EXPECT_EQ(a.selectionState(), 0u);
    EXPECT_TRUE(a.link().empty());
}

// A group's page object names the group's pages (the default one where it
// has none); it has no link, no preferred size, and is resizable.
TEST(ShapeGroupObjects, APageObjectOfAGroupNamesItsPage)
{
    WidgetIniScope ini;
    ini.set(INIFile::localizedKey("SHAPE_DEFAULT_HTML"), "standard.html");
    shp::SHPGroupObject group("huetten.htm", "");
    // The last case asks for the group's link instead of a page. A group has none, so the path is
    // empty and the default page doesn't step in, though the object still counts as missing.
    struct Case {
        int page;
        bool link;
        const char* path;
        bool missing;
    } cases[] = {
        { 0, false, "huetten.htm", false },
        { 1, false, "standard.html", true },
        { 0, true, "", true },
    };
    for (const Case& c : cases) {
        const shp::SHPObjectHtmlPage page(&group, c.page, c.link);
        EXPECT_EQ(page.pagePath(), c.path) << c.page << (c.link ? " (link)" : "");
        EXPECT_EQ(page.isMissing(), c.missing) << c.page << (c.link ? " (link)" : "");
        int w = 7, h = 7;
        EXPECT_FALSE(page.preferredSize(w, h));
        EXPECT_TRUE(page.isResizable());
    }
}

// Adds shapefiles made from links to the widget fixture. The files belong to the fixture and so
// outlive the widget, a local of the test; the object pointers the tests hold stay good until the
// files are cleared.
class ShapeWidgetObjects : public ShapeWidget {
protected:
    // A file of points with the given links ("" for none).
    shp::SHPShapefile* open(const std::vector<std::string>& links)
    {
        shapetest::MemoryLayer layer(wkbPoint, { { "NAME", OFTString }, { "LINK", OFTString } });
        double x = 600000.0;
        for (const std::string& link : links) {
            // The points lie 100 m apart along the easting, at 600000, 600100 and so on, so no two
            // objects share a place.
            layer.add(new OGRPoint(x, 5200000.0), { { "NAME", "Hütte" }, { "LINK", link } });
            x += 100.0;
        }
        auto file = std::make_unique<shp::SHPShapefile>();
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one. Opening hands the data source over, so the layer's destructor
        // has nothing left to close.
        EXPECT_TRUE(layer.openIn(*file));
        files.push_back(std::move(file));
        return files.back().get();
    }
    // Lists the objects in id order. The features were added in the order of the links, and the
    // link tests rely on objects[i] belonging to the link at i.
    std::vector<shp::SHPObject*> objectsOf(shp::SHPShapefile* file)
    {
        std::vector<shp::SHPObject*> all;
        for (const auto& entry : file->objects())
            all.push_back(entry.second);
        return all;
    }
    std::vector<std::unique_ptr<shp::SHPShapefile>> files;
};

TEST_F(ShapeWidgetObjects, TheSelectedObjectIsMarkedAndTheOneBeforeIsNot)
{
    auto widget = make();
    const std::vector<shp::SHPObject*> objects = objectsOf(open({ "", "" }));
    ASSERT_EQ(objects.size(), 2u);
    shp::SHPObject* a = objects[0];
    shp::SHPObject* b = objects[1];
    auto& dispatcher = shp::SHPSelectionEventDispatcher::instance();
    EXPECT_TRUE(dispatcher.hasListener(widget->viewUpdater()));

    dispatcher.dispatch(a, nullptr, false);
    EXPECT_EQ(a->getSelectionState(), 1u);
    dispatcher.dispatch(b, nullptr, false);
    EXPECT_EQ(a->getSelectionState(), 0u);
    EXPECT_EQ(b->getSelectionState(), 1u);
    EXPECT_EQ(widget->highlightedObject(), b);

    // A group has no state; the object before it is drawn plainly again.
    shp::SHPGroupObject group;
    dispatcher.dispatch(&group, nullptr, false);
    EXPECT_EQ(b->getSelectionState(), 0u);
    EXPECT_EQ(widget->highlightedObject(), nullptr);

    // An object that goes while marked is forgotten, not touched later.
    dispatcher.dispatch(a, nullptr, false);
    // Destroys a while it is still the marked object; the pointers in objects dangle from here on
    // and aren't used again.
    files.clear();
    EXPECT_EQ(widget->highlightedObject(), nullptr);
    const std::vector<shp::SHPObject*> others = objectsOf(open({ "" }));
    // Selecting something new normally unmarks the object before it. Here that object is already
    // destroyed, so this step would touch freed memory if the widget had kept its pointer.
    dispatcher.dispatch(others[0], nullptr, false);
    EXPECT_EQ(others[0]->getSelectionState(), 1u);

    widget.reset();
    EXPECT_FALSE(dispatcher.hasListener(nullptr));
}

TEST_F(ShapeWidgetObjects, OnlyWebAddressesReachTheDesktopsHandler)
{
    auto widget = make();
    std::vector<QUrl> opened;
    // The opener is static and shared by all widgets. The replacement keeps the addresses instead
    // of starting a browser, and it refers to a local vector, so it has to be removed again before
    // the test ends.
    shp::SHPWidget::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* link;
        const char* opens; // null: refused
    } cases[] = {
        { "https://example.org/huette", "https://example.org/huette" },
        { "http://example.org/a?b=c", "http://example.org/a?b=c" },
        { "HTTPS://Example.org/", "https://example.org/" },
        { "www.example.org", "http://www.example.org" },
        { "file:///etc/passwd", nullptr },
        { "FILE:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "/etc/passwd", nullptr },
        { "ftp://example.org/x", nullptr },
        { "http://", nullptr },
    };
    std::vector<std::string> links;
    for (const Case& c : cases)
        links.push_back(c.link);
    const std::vector<shp::SHPObject*> objects = objectsOf(open(links));
    // Guards the loop below, which uses one index for both the objects and the cases.
    ASSERT_EQ(objects.size(), std::size(cases));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        opened.clear();
        // A new capture for each link, so a refusal found in the log belongs to the link being
        // tested and not to an earlier one.
        testsupport::CapturedLog log(1);
        widget->showObjectPage(objects[i]);
        const std::string lines = log.take();
        if (cases[i].opens) {
            ASSERT_EQ(opened.size(), 1u) << cases[i].link;
            EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(cases[i].opens))) << cases[i].link;
        } else {
            EXPECT_TRUE(opened.empty()) << cases[i].link << " reached the handler";
            EXPECT_NE(lines.find("is not opened"), std::string::npos) << cases[i].link;
        }
    }
    shp::SHPWidget::setUrlOpener(nullptr);
}

TEST_F(ShapeWidgetObjects, ALinkGoesToThePagePopupWithBothKeysAndNoLinkDoesNothing)
{
    auto widget = make();
    std::vector<QUrl> opened;
    shp::SHPWidget::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const std::vector<shp::SHPObject*> objects = objectsOf(open({ "https://example.org/huette", "" }));
    std::vector<std::unique_ptr<shp::SHPObjectHtmlPage>> pages;
    // The page arrives as a bare pointer and the receiver has to delete it, so the test takes it
    // into a unique_ptr straight away.
    QObject::connect(widget.get(), &shp::SHPWidget::showPageRequested,
        [&](shp::SHPObjectHtmlPage* page) { pages.emplace_back(page); });

    widget->showObjectPage(objects[1]);
    widget->showObjectPage(nullptr);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(pages.empty());

    // Set after the widget was made and still effective, so these two keys are looked up when a
    // page is shown and not in the constructor.
    ini.set("ADVERTISMENT_DIALOG", "1");
    widget->showObjectPage(objects[0]);
    EXPECT_EQ(opened.size(), 1u) << "one key alone still opens the browser";
    ini.set("ADVERTISMENT_SHOW_EXTERNAL_LINK", "1");
    widget->showObjectPage(objects[0]);
    // The object without a link gives no page even with both keys set, which is why just one page
    // is expected below.
    widget->showObjectPage(objects[1]);
    EXPECT_EQ(opened.size(), 1u) << "with both keys the browser stays closed";
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->object(), objects[0]);
    EXPECT_EQ(pages[0]->pageIndex(), 1);
    shp::SHPWidget::setUrlOpener(nullptr);
}

TEST_F(ShapeWidget, TheWebserviceTabNeedsItsPageAndTheDriverIsRegisteredOnce)
{
    int drivers = 0;
    std::vector<shp::SHPWidgetHost*> hosts;
    // Kept by hand instead of through PartsScope, as this test installs other makers. They refer
    // to the locals above and must be put back before those go.
    shp::SHPWidgetParts saved = shp::shapeWidgetParts();
    shp::shapeWidgetParts().registerGpxDriver = [&](HeightQuery*) { ++drivers; };
    shp::shapeWidgetParts().makeWebserviceView = [&](QTabWidget*, shp::SHPWidgetHost* host) {
        hosts.push_back(host);
        return new QWidget;
    };
    QTabWidget tabs;
    auto widget = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, &tabs);
    FakeView view;
    widget->setEngineWidget(&view);

    ini.set("AVAILABILITY/WEBSERVICE_MAP", "1");
    EXPECT_EQ(widget->createWebserviceTab(), nullptr) << "no page, no tab";
    EXPECT_EQ(tabs.count(), 0);
    ini.set("WEBSERVICE_HTMLPAGE", "osm.html");
    QWidget* view1 = widget->createWebserviceTab();
    ASSERT_NE(view1, nullptr);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("OSM-Webservice"));
    // The maker ran once and was given the view itself as host, not the widget.
    EXPECT_EQ(hosts, std::vector<shp::SHPWidgetHost*> { &view });
    EXPECT_EQ(widget->createWebserviceTab(), view1) << "one tab";
    // Three calls of createWebserviceTab, one of them refused for lack of a page, leave the count
    // at 1.
    EXPECT_EQ(drivers, 1) << "the driver is registered once per process";
    // The view was declared after the widget and would be destroyed first, so the widget is ended
    // here while its view, the tabs and the makers still exist.
    widget.reset();
    shp::shapeWidgetParts() = saved;
}

} // namespace
} // namespace shapewidgettest

#include "ShapeWidgetTest.moc"
