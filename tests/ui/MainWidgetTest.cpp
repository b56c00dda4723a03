/*
 * Builds a main window over a plain or specially made view and checks what the configuration keys
 * turn it into: explorer tabs, menus, toolbar, style sheets, language, full screen and printing.
 * The struct Window stores the keys, makes the MainWidget and hands it the view; the tests then
 * work its actions by name or by real clicks and read the result from the widgets or from counters
 * in the view. Configuration, language, dialog hooks and job registry are shared by the whole
 * process, so a test that sets a hook or the language puts it back before it ends.
 */
#include "terrain/ui/MainWidget.h"
#include "terrain/search/customer/CustomerPoiDataInterface.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/ExclusiveExplorerPanelWidgetManager.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/HtmlTabWidget.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPMultiHtmlWidget.h"
#include "terrain/widget/ViewRoles.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPListView.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/SettingsCallbacks.h"

#include "UiTestSupport.h"

#include "overlaylib/BenchmarkWidget.h"

#include <QAction>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using Keys = std::map<std::string, std::string>;

// The window as the scene set-up builds it, over a plain view.
struct Window {
    // Owns the whole tree: container sits in the window's splitter and view in container, so the
    // two raw pointers are valid only while window lives.
    std::unique_ptr<MainWidget> window;
    QWidget* view;
    QWidget* container;

    // The keys must be stored before the MainWidget is made, as tabs, menus and start states are
    // built from them. A custom view passes into the window's ownership and must not be on the
    // stack; it gets the same object name as the default one.
    explicit Window(const Keys& keys = {}, QWidget* customView = nullptr)
    {
        uitest::freshConfiguration(keys);
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        container = new QWidget(window->mainSplitter());
        view = customView ? customView : new QWidget;
        view->setObjectName("MainTerrainEngine");
        window->setupEngine(view, container);
        window->setCentralWidget(window->coloredFrame());
        window->resize(1200, 800);
    }
    // Keyboard and menu tests need the window active, not only visible. A failed ASSERT leaves
    // this function alone, not the test that called it.
    void show()
    {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), uitest::kActivationTimeout));
    }
    QAction* action(const char* name) const { return window->action(name); }
};

QStringList tabLabels(TabContainerWidget* tabs)
{
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    return labels;
}

// The visible entries of a menu: texts, "-" for separators, submenus with
// their entries in brackets.
QStringList entries(const QList<QAction*>& actions)
{
    // Hidden actions are passed over, so a switched-off entry is missing here though its action
    // still exists. Submenus are listed by calling this function again, giving for example
    // "Drucken [3D-Map drucken, Beschreibung drucken]".
    QStringList list;
    for (QAction* a : actions) {
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            list << "-";
        else if (a->menu())
            list << a->text() + " [" + entries(a->menu()->actions()).join(", ") + "]";
        else
            list << a->text();
    }
    return list;
}

QStringList menuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* a : bar->actions()) {
        if (a->isVisible())
            titles << a->text();
    }
    return titles;
}

QStringList menuEntries(MainWidget& window, const char* menuName)
{
    QMenu* menu = window.menu(menuName);
    // A missing menu gives a list that no real menu matches, so the comparison fails with a
    // readable text instead of a null access.
    return menu ? entries(menu->actions()) : QStringList { "(no menu)" };
}

// Stands for a 3D view with a full-screen switch of its own.
class SwitchingView : public QWidget {
    Q_OBJECT
public:
    // What the window asked of the view, in order or as counts. The window finds the slots below
    // by their signatures through Qt's meta-object, so renaming one or changing its arguments cuts
    // the connection without a compile error.
    QList<bool> fullScreenCalls;
    int lensFlareCalls = 0;
    int measureCalls = 0;
    bool freeFlight = false;
    // Can be flipped by a test at any time; the window asks for it again when the navigation menu
    // is about to open.
    Q_INVOKABLE bool hasFreeFlightMode() const { return freeFlight; }
public Q_SLOTS:
    void setFullScreen(bool on) { fullScreenCalls << on; }
    void setLensFlares(bool) { ++lensFlareCalls; }
    void measure() { ++measureCalls; }
    void setNavigationMode(const QString&) { }
};

// A view that hands out a fixed frame: left half red, right half blue.
class FramingView : public QWidget, public ViewPictures {
    Q_OBJECT
public:
    explicit FramingView(QSize size)
        : frame(size, QImage::Format_RGB32)
    {
        // Blue everywhere, then red over the columns below half the width: for 400 x 300 these are
        // columns 0 to 199.
        frame.fill(Qt::blue);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                frame.setPixel(x, y, qRgb(255, 0, 0));
    }
    QImage frame;
    int grabs = 0;
    QImage grabFrame() override
    {
        ++grabs;
        return frame;
    }
    bool compassShown() const override { return false; }
    void setCompassVisible(bool) override { }
    bool osdVisible() const override { return false; }
    void setOSDVisible(bool) override { }
    void handleURL(QString&, bool&) override { }
};

// Records the thread it ran on.
class RecordingJob : public FileUpdateJob {
public:
    // The job only borrows both pointers; the variables behind them must live until its last run.
    explicit RecordingJob(std::atomic<int>* runs, std::thread::id* ranOn)
        : FileUpdateJob(0)
        , m_runs(runs)
        , m_ranOn(ranOn)
    {
    }
    void execute(const std::string&) override
    {
        *m_ranOn = std::this_thread::get_id();
        // Counted after the thread is written: the test waits for the count and then reads the
        // thread's id.
        ++*m_runs;
    }
    // The bare file name, while the test posts the full path: updates are matched by name without
    // the folder.
    std::set<std::string> fileNames() const override { return { "fullscreen.png" }; }

private:
    std::atomic<int>* m_runs;
    std::thread::id* m_ranOn;
};

QColor iconColour(QAction* action)
{
    // The centre pixel stands for the whole icon, which is enough for the one-colour test images.
    // An action without an icon gives an invalid colour, unequal to any real one.
    const QImage image = action->icon().pixmap(16, 16).toImage();
    return image.isNull() ? QColor() : QColor(image.pixel(8, 8));
}

} // namespace

TEST(MainWidget, DefaultExplorerTabsInOrder)
{
    Window w;
    TabContainerWidget* tabs = w.window->explorerTabWidget();
    EXPECT_EQ(tabLabels(tabs), (QStringList { "Orte entdecken", "Orte suchen", "Benchmark", "Properties" }));
    EXPECT_NE(qobject_cast<BenchmarkWidget*>(tabs->page(2)), nullptr);
    EXPECT_EQ(tabs->page(1)->objectName(), "searchTab");
    EXPECT_EQ(tabs->page(3)->objectName(), "properties");
    EXPECT_EQ(w.window->explorerPanel()->parentWidget(), w.window->mainSplitter());
    EXPECT_EQ(w.window->mainSplitter()->widget(1), w.container);
    EXPECT_EQ(w.view->parentWidget(), w.container);
    EXPECT_TRUE(w.window->engineReady());
    EXPECT_EQ(w.window->windowTitle(), "TerrainRendering Engine");
}

TEST(MainWidget, TabSwitchesLeaveOutTheirTabs)
{
    // A tab that is off leaves no gap, the rest move up. The benchmark key is a plain switch: 7
    // leaves one tab in place, not seven. Where both label keys are set, the one with the language
    // suffix wins.
    const struct {
        Keys keys;
        QStringList labels;
    } cases[] = {
        { { { "BENCHMARK_TAB", "0" } }, { "Orte entdecken", "Orte suchen", "Properties" } },
        { { { "BENCHMARK_TAB", "7" } }, { "Orte entdecken", "Orte suchen", "Benchmark", "Properties" } },
        { { { "SEARCH_TAB", "0" }, { "PROPERTIES_TAB", "0" } }, { "Orte entdecken", "Benchmark" } },
        { { { "DISCOVER_PLACES_TAB_LABEL", "Entdecken" }, { "DISCOVER_PLACES_TAB_LABEL_DE", "Gipfel" } },
            { "Gipfel", "Orte suchen", "Benchmark", "Properties" } },
    };
    for (const auto& c : cases) {
        Window w(c.keys);
        EXPECT_EQ(tabLabels(w.window->explorerTabWidget()), c.labels);
    }
}

TEST(MainWidget, SplitterSizesFollowWindowAndTabWidthWithinTheirRanges)
{
    // The first size is the tab panel's, the second what the window's width leaves: by default
    // 1200 - 325 = 875. Values outside their range are cut to it before the subtraction: a tab
    // width of 50 becomes 120 and a window width of 5000 becomes 1920, leaving 1800; a window
    // width of 100 becomes 640, and a tab width of 900 is cut to those 640, leaving 0.
    const struct {
        Keys keys;
        QList<int> sizes;
    } cases[] = {
        { {}, { 325, 875 } },
        { { { "WINDOW_WIDTH", "640" }, { "TAB_WIDTH", "640" } }, { 640, 0 } },
        { { { "WINDOW_WIDTH", "5000" }, { "TAB_WIDTH", "50" } }, { 120, 1800 } },
        { { { "WINDOW_WIDTH", "100" }, { "TAB_WIDTH", "900" } }, { 640, 0 } },
    };
    for (const auto& c : cases) {
        Window w(c.keys);
        EXPECT_EQ(w.window->initialSplitterSizes(), c.sizes);
    }
}

TEST(MainWidget, FrameAndStyleSheetsCarryTheBackgroundAndFontRules)
{
    {
        // One main window at a time (its shape widget is the only one).
        Window plain(Keys { { "WINDOW_BACKGROUND_COLOR", "#336699" } });
        // The rule reaches only widgets that carry the property CustomBackgroundColor with the
        // value true, so the frame needs both the sheet and the property.
        const QString background = "*[CustomBackgroundColor=\"true\"]{background-color: #336699 }";
        EXPECT_EQ(plain.window->coloredFrame()->objectName(), "ColoredFrame");
        EXPECT_EQ(plain.window->coloredFrame()->styleSheet(), background);
        EXPECT_TRUE(plain.window->coloredFrame()->property("CustomBackgroundColor").toBool());
        // The window's own sheet repeats the rule and ends with a blank; a configured font puts
        // its rule at the end, as the next window shows.
        EXPECT_EQ(plain.window->styleSheet(), background + " ");
        EXPECT_EQ(plain.window->innerFrame()->parentWidget(), plain.window->coloredFrame());
        EXPECT_EQ(plain.window->coloredFrame()->layout()->contentsMargins().left(), 3);
    }

    Window font({ { "DEFAULT_WIDGET_FONT", "DejaVu Sans" }, { "OUTER_BORDER_SIZE", "9" } });
    EXPECT_TRUE(font.window->styleSheet().endsWith(" QWidget { font-family: \"DejaVu Sans\" } "))
        << font.window->styleSheet().toStdString();
    EXPECT_EQ(font.window->coloredFrame()->layout()->contentsMargins().top(), 9);
}

TEST(MainWidget, MenusWithEverySwitchAtItsDefault)
{
    Window w;
    MainWidget& window = *w.window;
    // The languages stand twice: as entries of their own in the menu bar and in the "Sprache"
    // submenu of Extras.
    EXPECT_EQ(menuTitles(window.menuBar()),
        (QStringList { "&Datei", "&Ansicht", "&Extras", "Steuerungsmodi", "&Hilfe", "Deutsch", "Englisch",
            "Italienisch", "Ladinisch" }));
    EXPECT_EQ(
        menuEntries(window, "menuFile"), (QStringList { "Drucken [3D-Map drucken, Beschreibung drucken]", "Beenden" }));
    EXPECT_EQ(menuEntries(window, "menuView"),
        (QStringList { "Vollbildmodus", "Stereomodus", "-", "Orte", "Höhenprofil", "Beschreibung", "Toolbar",
            "Übersichtskarte", "-", "Kompass", "Positionsanzeige", "Mittelpunkt", "Linsenreflexionen" }));
    EXPECT_EQ(menuEntries(window, "menuExtras"),
        (QStringList { "Messen", "Optionen", "Sprache [Deutsch, Englisch, Italienisch, Ladinisch]" }));
    EXPECT_EQ(menuEntries(window, "menuNavigation"),
        (QStringList { "3D-Modus", "2D-Modus", "Helikopter", "-", "Nach Norden ausrichten", "Startansicht" }));
    EXPECT_EQ(menuEntries(window, "menuHelp"),
        (QStringList {
            "Bedienungsanleitung", "Tipps zur Navigation", "-", "Versions- und Updateinformation", "-", "Impressum" }));
    // The toolbar's order is its own: the helicopter comes before the 2D mode, the other way round
    // from the menu.
    EXPECT_EQ(entries(window.toolBar()->actions()), (QStringList { "3D-Modus", "Helikopter", "2D-Modus" }));
    EXPECT_EQ(window.menu("menuOptions"), nullptr);

    // Initial states from the start configuration.
    const struct {
        const char* name;
        bool checked;
    } states[] = {
        { "actionFullscreen", false },
        { "actionStereo", false },
        { "actionPlaces", true },
        { "actionHeightProfile", true },
        { "actionDescription", true },
        { "actionToolbar", false },
        { "actionCompass", true },
        { "actionPositionDisplay", true },
        { "actionCentreMarker", true },
        { "action3DMode", true },
        { "actionHelicopter", false },
        { "actionExplorerBar", true },
    };
    for (const auto& s : states)
        EXPECT_EQ(w.action(s.name)->isChecked(), s.checked) << s.name;
    EXPECT_EQ(w.action("actionFullscreen")->shortcut(), QKeySequence(Qt::Key_F11));
    // The action's number is the index of its language, 0 for German; the current language is the
    // checked one.
    EXPECT_TRUE(w.action(("actionLanguage" + std::to_string(0)).c_str())->isChecked()); // German is current
    // A plain view offers no lens flares: the entry stays but does nothing.
    EXPECT_FALSE(w.action("actionLensFlares")->isEnabled());
    EXPECT_TRUE(w.action("actionQuit")->isEnabled());
}

TEST(MainWidget, FeatureSwitchesAddAndHideEntries)
{
    Window w({ { "AVAILABILITY/TEST_FUNCTIONS", "1" }, { "AVAILABILITY/KML_CAMERA_EXCHANGE_FUNCTION", "1" },
        { "AVAILABILITY/WIREFRAME_MODE", "1" }, { "AVAILABILITY/STEREO_MODE", "0" }, { "SHOW_MAP", "0" },
        { "AVAILABILITY/PRINT_FUNCTION", "0" }, { "AVAILABILITY/SKYLINE_NAVIGATION", "1" },
        { "AVAILABILITY/PACK_AND_GO_FUNCTION", "1" }, { "HELP_FAQ_PAGE", "faq.htm" }, { "HELP/NAVIGATION", "0" },
        { "AVAILABILITY/ADDITIONAL_NAVIGATION_HELP", "1" } });
    MainWidget& window = *w.window;
    EXPECT_EQ(menuEntries(window, "menuFile"),
        (QStringList { "Kameraposition laden", "Kameraposition speichern", "Beenden" }));
    EXPECT_EQ(menuEntries(window, "menuView"),
        (QStringList { "Vollbildmodus", "-", "Orte", "Höhenprofil", "Beschreibung", "Toolbar", "-", "Kompass",
            "Positionsanzeige", "Mittelpunkt", "Wireframe", "Linsenreflexionen" }));
    EXPECT_EQ(menuEntries(window, "menuExtras"),
        (QStringList { "Messen", "Pack&Go \"Eigene Daten\" [Importieren..., Exportieren...]", "Optionen",
            "Absturz (Segmentation error) erzwingen", "Unhandled Exception auslösen", "Objekt Auswahl",
            "Sprache [Deutsch, Englisch, Italienisch, Ladinisch]" }));
    // The navigation tips move: HELP/NAVIGATION at 0 takes them out of the Help menu, and the
    // additional help switch puts them at the end of this one.
    EXPECT_EQ(menuEntries(window, "menuNavigation"),
        (QStringList { "3D-Modus", "2D-Modus", "Helikopter", "Skyline", "-", "Nach Norden ausrichten", "Startansicht",
            "Maus Navigation", "-", "Tipps zur Navigation" }));
    EXPECT_EQ(menuEntries(window, "menuHelp"),
        (QStringList { "Bedienungsanleitung", "FAQ", "-", "Versions- und Updateinformation", "-", "Impressum" }));
    EXPECT_EQ(entries(window.toolBar()->actions()), (QStringList { "3D-Modus", "Helikopter", "2D-Modus", "Skyline" }));
    // Hidden entries still exist, stay connected and are translated.
    QAction* stereo = w.action("actionStereo");
    ASSERT_NE(stereo, nullptr);
    EXPECT_TRUE(window.hiddenActions().count(stereo));
    EXPECT_EQ(stereo->text(), "Stereomodus");
    // A reset checks the start mode's action again.
    w.action("actionHelicopter")->setEnabled(true);
    w.action("actionHelicopter")->setChecked(true);
    // Called by name through the meta-object, which also reaches slots that are not public; a
    // renamed slot has to be renamed in this string too.
    QMetaObject::invokeMethod(&window, "resetCamera");
    EXPECT_TRUE(w.action("action3DMode")->isChecked());
}

TEST(MainWidget, DeveloperMenuListsTheRenderOptions)
{
    Window w(Keys { { "RENDER_OPTIONS_MENU", "1" } });
    MainWidget& window = *w.window;
    EXPECT_EQ(menuTitles(window.menuBar()).last(), "Optionen");
    EXPECT_EQ(menuEntries(window, "menuOptions"),
        (QStringList { "Hi-Res Screenshot", "Rotate around midpoint (yaw)", "-", "Occlusion Culling", "Prefetching",
            "Impostors", "Stereomodus", "Texture Mapping", "Normal Mapping", "Shapefile Mapping", "Shapefile Labels",
            "Nebel", "-", "Bounding Boxes", "Shape Bounding Boxes", "Cell Rendering", "Collision Ellipsoid", "-",
            "LOD Meshes", "LOD Meshes Bounding Boxes", "LOD Meshes Textures", "LOD Meshes Wireframe",
            "View Dependent LOD Meshes" }));
    EXPECT_EQ(menuEntries(window, "menuFile"),
        (QStringList { "Drucken [3D-Map drucken, Beschreibung drucken]", "Lade Datensatz", "Lade Shapefile",
            "Importiere Daten", "Beenden" }));
    EXPECT_EQ(w.action("actionSelectYaw")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
}

TEST(MainWidget, F11TogglesFullScreenAndTheBarsFollow)
{
    Window w;
    // F11 is delivered as a shortcut, so the window has to be active before the key is sent.
    w.show();
    MainWidget& window = *w.window;
    ASSERT_FALSE(window.isFullScreen());
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    EXPECT_TRUE(w.action("actionFullscreen")->isChecked());
    EXPECT_FALSE(window.menuBar()->isVisible());
    EXPECT_FALSE(window.toolBar()->isVisible());

    // The key still works with the menu bar hidden.
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(!window.isFullScreen());
    EXPECT_FALSE(w.action("actionFullscreen")->isChecked());
    EXPECT_TRUE(window.menuBar()->isVisible());
    // The toolbar stays hidden while "Toolbar" is unchecked.
    EXPECT_FALSE(window.toolBar()->isVisible());

    // The toolbar needs both: its entry checked and no full screen. With the entry checked, the
    // slot below is told of full screen and back without the window really switching, and the
    // toolbar hides and returns.
    w.action("actionToolbar")->setChecked(true);
    EXPECT_TRUE(window.toolBar()->isVisible());
    QMetaObject::invokeMethod(&window, "getFullscreenChange", Q_ARG(bool, true));
    EXPECT_FALSE(window.toolBar()->isVisible());
    QMetaObject::invokeMethod(&window, "getFullscreenChange", Q_ARG(bool, false));
    EXPECT_TRUE(window.toolBar()->isVisible());
}

TEST(MainWidget, AViewWithAFullScreenSwitchGetsTheRequestAndReportsBack)
{
    // A widget cannot be made before the application exists, and this view is made ahead of the
    // Window that would otherwise see to it.
    uitest::application();
    auto* view = new SwitchingView;
    Window w({}, view);
    w.action("actionFullscreen")->setChecked(true);
    EXPECT_EQ(view->fullScreenCalls, QList<bool> { true });
    EXPECT_FALSE(w.window->isFullScreen()); // the view switches, not the window
    // The view reports its state through the settings callbacks.
    SettingsCallbacks::instance().fullscreenChanged(false);
    EXPECT_FALSE(w.action("actionFullscreen")->isChecked());
    // The reported state unchecks the entry, and the entry's change is passed on to the view like
    // a click, hence the second call with false. A view has to bear being told the state it just
    // reported.
    EXPECT_EQ(view->fullScreenCalls, (QList<bool> { true, false }));
    // The view's other slots are connected by their signatures.
    EXPECT_TRUE(w.action("actionLensFlares")->isEnabled());
    w.action("actionLensFlares")->toggle();
    EXPECT_EQ(view->lensFlareCalls, 1);
    // "3D-Maus" can be chosen only while the view has a free flight.
    QMenu* navigation = w.window->menu("menuNavigation");
    // The signal is raised by hand in place of opening the menu; the entry's state is worked out
    // at that moment, so a later change of freeFlight shows only at the next opening.
    QMetaObject::invokeMethod(navigation, "aboutToShow");
    EXPECT_FALSE(w.action("action3DMouse")->isEnabled());
    view->freeFlight = true;
    QMetaObject::invokeMethod(navigation, "aboutToShow");
    EXPECT_TRUE(w.action("action3DMouse")->isEnabled());
}

TEST(MainWidget, LanguageSwitchRetitlesTabsAndMenus)
{
    Window w;
    MainWidget& window = *w.window;
    QSignalSpy changed(&window, SIGNAL(languageChanged()));
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    // The signal comes out during setLanguage(); the texts may follow later from the event loop,
    // which is why they are waited for.
    EXPECT_EQ(changed.count(), 1);
    QTRY_COMPARE(window.menu("menuFile")->title(), QStringLiteral("&File"));
    EXPECT_EQ(menuTitles(window.menuBar()),
        (QStringList {
            "&File", "&View", "&Extras", "Navigation modes", "&Help", "German", "English", "Italian", "Ladin" }));
    EXPECT_EQ(menuEntries(window, "menuView"),
        (QStringList { "Full screen", "Stereo mode", "-", "Places", "Height profile", "Description", "Toolbar",
            "Overview map", "-", "Compass", "Position display", "Centre marker", "Lens flares" }));
    // "Messen" stays as it is; "Properties" is set once.
    EXPECT_EQ(menuEntries(window, "menuExtras"),
        (QStringList { "Messen", "Options", "Language [German, English, Italian, Ladin]" }));
    EXPECT_EQ(tabLabels(window.explorerTabWidget()),
        (QStringList { "Discover places", "Search places", "Benchmark", "Properties" }));
    // The description area's tab.
    shp::SHPMultiHtmlWidget* description = window.multiHtmlWidget();
    ASSERT_NE(description, nullptr);
    // indexOf() gives -1 for a widget that is no tab, so the index is checked before it is used;
    // it stays the same through both language changes.
    const int legend = description->indexOf(window.descriptionView());
    ASSERT_GE(legend, 0);
    EXPECT_EQ(description->tabText(legend), QStringLiteral("Legend"));

    // Back through the language entry of the menu bar.
    QAction* german = w.action("actionLanguage0");
    ASSERT_EQ(german->data().toInt(), int(LanguageManagement::DE));
    german->trigger();
    EXPECT_EQ(LanguageManagement::LanguageManager::instance().currentLanguage(), LanguageManagement::DE);
    QTRY_COMPARE(window.menu("menuFile")->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(tabLabels(window.explorerTabWidget()),
        (QStringList { "Orte entdecken", "Orte suchen", "Benchmark", "Properties" }));
    EXPECT_EQ(description->tabText(legend), QStringLiteral("Legende"));
    EXPECT_EQ(changed.count(), 2);
}

// The authors' tabs follow the language as the others do.
TEST(MainWidget, AuthorTabsFollowTheLanguage)
{
    Window w({ { "AVAILABILITY/INI_GENERATION_FUNCTION", "1" }, { "AVAILABILITY/PLACEABLE_MESHES", "1" } });
    // Kept whole, so that the return to German is compared with the full list, order included, and
    // not only with the two authors' tabs.
    const QStringList german = tabLabels(w.window->explorerTabWidget());
    EXPECT_TRUE(german.contains("Ini-Generierung")) << german.join(", ").toStdString();
    EXPECT_TRUE(german.contains("Modell Platzierer")) << german.join(", ").toStdString();
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    QTRY_VERIFY(tabLabels(w.window->explorerTabWidget()).contains("Model placer"));
    EXPECT_TRUE(tabLabels(w.window->explorerTabWidget()).contains("INI generation"));
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DE);
    QTRY_COMPARE(tabLabels(w.window->explorerTabWidget()), german);
}

// A partner's page named by the scene is a tab before the search; its
// caption and page follow the language.
TEST(MainWidget, APartnerPageIsATabWhoseCaptionAndPageFollowTheLanguage)
{
    // Declared before the window, the folder outlives it and the pages stay readable as long as
    // the tab may load them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString german = dir.filePath("seite.html"), english = dir.filePath("page.html");
    for (const QString& file : { german, english }) {
        // Each file is closed at the end of its round, so both are written out before the window
        // reads them.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file == german ? "<p>Hütten am Berg</p>" : "<p>Huts on the mountain</p>");
    }
    {
    // The German page sits under the key without a suffix, which serves while no _DE key is given;
    // English has its own.
    Window w({ { "SPOTFINDER/BRENVIK_LINK_PAGE", german.toStdString() },
        { "SPOTFINDER/BRENVIK_LINK_PAGE_EN", english.toStdString() },
        { "SPOTFINDER/BRENVIK_TAB_CAPTION_DE", "Partner" }, { "SPOTFINDER/BRENVIK_TAB_CAPTION_EN", "Partners" } });
    HtmlTabWidget* page = w.window->partnerTab();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(tabLabels(w.window->explorerTabWidget()),
        (QStringList { "Orte entdecken", "Partner", "Orte suchen", "Benchmark", "Properties" }));
    // The page loads in its own time, so its text is waited for here and after the switch to
    // English.
    QTRY_VERIFY(page->view()->pageText().contains(QStringLiteral("Hütten")));

    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::EN);
    QTRY_COMPARE(w.window->explorerTabWidget()->tabText(1), QStringLiteral("Partners"));
    QTRY_VERIFY(page->view()->pageText().contains(QStringLiteral("Huts")));
    LanguageManagement::LanguageManager::instance().setLanguage(LanguageManagement::DE);
    QTRY_COMPARE(w.window->explorerTabWidget()->tabText(1), QStringLiteral("Partner"));
    }

    // Without the page the tab is not there.
    Window plain;
    EXPECT_EQ(plain.window->partnerTab(), nullptr);
}

// The description has nothing to show yet: its entry is disabled; the
// height profile shows nothing without a path. Without "Orte" the panel is
// empty and goes, so that the view takes its room.
TEST(MainWidget, AnEmptyExplorerPanelGivesItsRoomToTheView)
{
    Window w;
    w.show();
    ExplorerPanel* panel = w.window->explorerPanel();
    EXPECT_TRUE(w.action("actionHeightProfile")->isEnabled());
    // The description area arrives with the engine: its entry works it.
    EXPECT_TRUE(w.action("actionDescription")->isEnabled());
    // "Orte" was the only thing keeping the panel on screen, so switching it off hides the panel
    // as a whole; switching it on has to bring back the tabs inside it too.
    w.action("actionPlaces")->setChecked(false);
    EXPECT_FALSE(panel->isVisible());
    w.action("actionPlaces")->setChecked(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->tabWidget()->isVisible());
    w.action("actionExplorerBar")->setChecked(false);
    EXPECT_FALSE(panel->isVisible());
}

TEST(MainWidget, ResettingAllSettingsKeepsPlacesAndToolbar)
{
    Window w;
    w.show();
    // Each entry is moved away from its start state: three that were on go off, the toolbar goes
    // on. The reset then puts back only the height profile and the explorer bar.
    w.action("actionPlaces")->setChecked(false);
    w.action("actionToolbar")->setChecked(true);
    w.action("actionHeightProfile")->setChecked(false);
    w.action("actionExplorerBar")->setChecked(false);
    QMetaObject::invokeMethod(w.window.get(), "resetAllSettings");
    EXPECT_FALSE(w.action("actionPlaces")->isChecked());
    EXPECT_TRUE(w.action("actionToolbar")->isChecked());
    EXPECT_TRUE(w.action("actionHeightProfile")->isChecked());
    EXPECT_TRUE(w.action("actionExplorerBar")->isChecked());
    // "Orte" stays off and nothing else is in the panel: it stays away.
    EXPECT_FALSE(w.window->explorerPanel()->isVisible());
}

TEST(MainWidget, ExclusiveManagerHoldsTheDescriptionAndHeightProfileActions)
{
    Window w;
    ExclusiveExplorerPanelWidgetManager* manager = w.window->exclusiveManager();
    ASSERT_NE(manager, nullptr);
    // Tab 2, the benchmark, becomes exclusive: while it is current the other two areas give way,
    // and on leaving it their former state, here on for both, returns.
    manager->addExclusiveTab(2);
    w.window->explorerTabWidget()->setCurrentIndex(2);
    EXPECT_FALSE(w.action("actionDescription")->isChecked());
    EXPECT_FALSE(w.action("actionHeightProfile")->isChecked());
    w.window->explorerTabWidget()->setCurrentIndex(0);
    EXPECT_TRUE(w.action("actionDescription")->isChecked());
    EXPECT_TRUE(w.action("actionHeightProfile")->isChecked());
}

TEST(MainWidget, IconSetUpdatePostedFromAWorkerRunsOnTheGuiThread)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("fullscreen.png");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    Window w({ { "BUTTON_FULLSCREEN_NORMAL", path.toStdString() } });
    QAction* fullscreen = w.action("actionFullscreen");
    EXPECT_EQ(iconColour(fullscreen), QColor(Qt::red));

    // The job was handed to the registry; let the GUI thread register it.
    // Icon sets without images in the configuration depend on no file and
    // are not registered at all.
    QCoreApplication::processEvents();
    EXPECT_EQ(FileUpdateJobRegistry::instance()->jobs().size(), 1u);
    std::atomic<int> runs { 0 };
    std::thread::id ranOn;
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(path));
    std::thread worker([&] {
        FileUpdateJobRegistry* registry = FileUpdateJobRegistry::instance();
        EXPECT_TRUE(registry->submitJob(new RecordingJob(&runs, &ranOn)));
        registry->postFileUpdated(path.toStdString());
    });
    // join() handles no events, so the posted update is still waiting when the next line looks at
    // the icon.
    worker.join();
    EXPECT_EQ(iconColour(fullscreen), QColor(Qt::red)); // nothing ran on the worker
    QTRY_COMPARE(runs.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Read without a further wait: the icon's job was registered before the counting one and has
    // to have run once the count is 1.
    EXPECT_EQ(iconColour(fullscreen), QColor(Qt::blue));
}

// "Objekt Auswahl" (a test function) in the opened Extras menu switches the
// picking of vector objects in the view off and on again.
TEST(MainWidget, ObjectSelectionEntrySwitchesPickingOffAndOn)
{
    Window w(Keys { { "AVAILABILITY/TEST_FUNCTIONS", "1" } });
    w.show();
    MainWidget& window = *w.window;
    shp::SHPWidget* shapes = window.shapeWidget();
    ASSERT_NE(shapes, nullptr);
    QAction* picking = w.action("actionShapePicking");
    ASSERT_NE(picking, nullptr);
    EXPECT_TRUE(picking->isEnabled());
    EXPECT_TRUE(picking->isChecked());
    EXPECT_TRUE(shapes->pickingEnabled());
    QMenu* extras = window.menu("menuExtras");
    QMenuBar* bar = window.menuBar();
    for (const bool expected : { false, true }) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(extras->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitFor([extras] { return extras->isVisible(); }, 5000));
        const QRect place = extras->actionGeometry(picking);
        ASSERT_TRUE(place.isValid());
        QTest::mouseClick(extras, Qt::LeftButton, Qt::NoModifier, place.center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shapes->pickingEnabled() == expected; }, 5000)) << expected;
        EXPECT_EQ(picking->isChecked(), expected);
        // A menu left open would take the next click on the bar as a request to close it, and the
        // second round would find no menu.
        if (extras->isVisible())
            extras->close();
    }
}

// "Beschreibung drucken" runs the description page's print command: the
// page goes to the printer that the print dialog gives.
TEST(MainWidget, PrintingTheDescriptionPrintsThePage)
{
    Window w;
    MainWidget& window = *w.window;
    shp::SHPAbstractHtmlWidget* page = window.descriptionView();
    ASSERT_NE(page, nullptr);
    page->setHtml(QStringLiteral("<h1>Bergkirche</h1><p>St. Anna</p>"));
    QAction* print = w.action("actionPrintDescription");
    ASSERT_NE(print, nullptr);
    // The entry is disabled while the description is empty; it comes to life some time after the
    // page is set.
    QTRY_VERIFY(print->isEnabled());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("description.pdf");
    int asked = 0;
    // Takes the print dialog's place: sets the printer up to write a PDF and answers true, as if
    // the user had accepted. It refers to local variables, so it must be removed before the test
    // ends.
    shp::SHPAbstractHtmlWidget::setPrintDialogHook([&](QPrinter& printer, QWidget*) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    print->trigger();
    shp::SHPAbstractHtmlWidget::setPrintDialogHook(nullptr);
    EXPECT_EQ(asked, 1);
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5).startsWith("%PDF"));

    // The window's preview slot shows the page in the print preview.
    QStringList shown;
    const std::function<int(QDialog&)> saved = dialogHooks().runDialog;
    // Replaces running the dialog: notes its class and answers Rejected at once, so nothing waits
    // for a user. The old function is put back right after, since later tests share the same
    // hooks.
    dialogHooks().runDialog = [&](QDialog& dialog) {
        shown << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(QMetaObject::invokeMethod(&window, "printPreview"));
    dialogHooks().runDialog = saved;
    EXPECT_EQ(shown, QStringList { "QPrintPreviewDialog" });
}

// Opens the menu with a click on the menu bar and clicks the entry.
void chooseInMenu(MainWidget& window, const char* menuName, QAction* entry)
{
    QMenu* menu = window.menu(menuName);
    ASSERT_NE(menu, nullptr);
    QMenuBar* bar = window.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) << menuName;
    // An entry has a place only once its menu is laid out, and none if it is hidden.
    const QRect place = menu->actionGeometry(entry);
    ASSERT_TRUE(place.isValid()) << menuName;
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, place.center());
    // A click on a disabled entry leaves the menu open; it is closed here so that the next click
    // on the bar opens a menu again.
    if (menu->isVisible())
        menu->close();
    QTest::qWait(20);
}

// While the scene's second half loads, the layer tree says so and takes no
// input and "Messen" is greyed out: chosen then it does nothing; what the
// user changes meanwhile ("Orte" off) stays, and once loaded "Messen" works.
TEST(MainWidget, WhileTheSceneLoadsTheTreeAndItsEntriesWaitThenWork)
{
    uitest::application();
    // This view has a measure() slot that counts its calls, so a click can be proved to do
    // something or nothing.
    auto* view = new SwitchingView;
    Window w({}, view);
    w.show();
    MainWidget& window = *w.window;
    QAction* measure = w.action("actionMeasure");
    QAction* flood = w.action("actionFlood");
    QAction* places = w.action("actionPlaces");
    ASSERT_TRUE(measure && flood && places);
    ASSERT_TRUE(measure->isEnabled());
    const bool floodBefore = flood->isEnabled(); // the view has no flooding: disabled
    shp::SHPListView* tree = window.shapeWidget() ? window.shapeWidget()->listView() : nullptr;
    ASSERT_NE(tree, nullptr);

    window.setSceneLoading(true);
    EXPECT_TRUE(window.sceneLoading());
    EXPECT_FALSE(measure->isEnabled());
    EXPECT_EQ(measure->toolTip(), QStringLiteral("Wird geladen..."));
    EXPECT_FALSE(tree->isEnabled());
    auto* hint = tree->viewport()->findChild<QLabel*>(QStringLiteral("sceneLoadingHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Wird geladen..."));
    chooseInMenu(window, "menuExtras", measure);
    EXPECT_EQ(view->measureCalls, 0) << "a greyed-out entry does nothing";
    // "Orte" does not depend on the scene and stays usable; the change made here must not be
    // undone when loading ends.
    chooseInMenu(window, "menuView", places);
    EXPECT_FALSE(places->isChecked());

    window.setSceneLoading(false);
    EXPECT_FALSE(window.sceneLoading());
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_TRUE(measure->toolTip() != QStringLiteral("Wird geladen..."));
    // The end of loading gives an entry back its former state rather than enabling it regardless.
    EXPECT_EQ(flood->isEnabled(), floodBefore) << "an entry the view lacks stays disabled";
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_EQ(tree->viewport()->findChild<QLabel*>(QStringLiteral("sceneLoadingHint")), nullptr);
    EXPECT_FALSE(places->isChecked()) << "the user's choice while loading stays";
    chooseInMenu(window, "menuExtras", measure);
    EXPECT_EQ(view->measureCalls, 1);
}

// The customer's points of interest join the layer tree only under their
// switch: without it the window makes no customer service at all.
TEST(MainWidget, TheCustomerServiceRunsOnlyUnderItsSwitch)
{
    for (const bool on : { false, true }) {
        {
            // The inner block ends the window before the last check, which finds out whether the
            // service went with it.
            Window w(on ? Keys { { "AVAILABILITY/CUSTOMER_POIS", "1" } } : Keys {});
            EXPECT_EQ(CustomerPoiDataInterface::getInstance() != nullptr, on) << on;
        }
        EXPECT_EQ(CustomerPoiDataInterface::getInstance(), nullptr) << "the window takes its service along";
    }
}

TEST(MainWidget, TestFunctionThrowsOutOfItsSlot)
{
    Window w(Keys { { "AVAILABILITY/TEST_FUNCTIONS", "1" } });
    // An exception must not travel through Qt's signal emission (Qt leaks its connection
    // bookkeeping then), so check the wiring and call the slot directly.
    QAction* action = w.action("actionThrow");
    ASSERT_NE(action, nullptr);
    // disconnect() is true only if there was a connection to cut, so it proves that the entry
    // leads to the window.
    EXPECT_TRUE(QObject::disconnect(action, &QAction::triggered, w.window.get(), nullptr));
    // A direct call runs the slot in this very call, so the exception comes back here; a queued
    // one would throw later, in the event loop.
    EXPECT_THROW(QMetaObject::invokeMethod(w.window.get(), "throwUnhandledException", Qt::DirectConnection),
        std::runtime_error);
}

TEST(MainWidget, PictureOfTheWholeWindow)
{
    Window w;
    w.show();
    MainWidget& window = *w.window;
    QTRY_COMPARE(window.size(), QSize(1200, 800));
    const QImage picture = window.grab().toImage();
    uitest::savePicture(picture, "main_window");
    ASSERT_EQ(picture.size(), QSize(1200, 800));
    // The explorer panel sits on the left at the configured tab width.
    const QRect panel(window.explorerPanel()->mapTo(&window, QPoint()), window.explorerPanel()->size());
    // The position is taken relative to the window, as the panel's own coordinates are those of
    // the splitter. 325 is the default tab width, met to within 2 pixels.
    EXPECT_LT(panel.left(), 20);
    EXPECT_NEAR(panel.width(), 325, 2);
    EXPECT_TRUE(window.menuBar()->isVisible());
}

#include "MainWidgetTest.moc"

namespace {

TEST(MainWidgetPrinting, FrameFillsThePageWidthInItsProportions)
{
    // The height follows from the page's width: 700 * 300 / 400 = 525. Where that exceeds the
    // page, as 1000 * 400 / 300 does for a page 500 high, the width follows from the height
    // instead: 500 * 300 / 400 = 375. Integer division cuts 333 * 3 / 7 from 142.7 to 142, and an
    // empty frame gives an empty rectangle.
    const struct {
        QRect page;
        QSize frame;
        QRect target;
    } cases[] = {
        // Wide frame on a tall page: the page's width, the frame's proportions.
        { QRect(10, 20, 700, 1000), QSize(400, 300), QRect(10, 20, 700, 525) },
        // Exactly as tall as the page.
        { QRect(0, 0, 800, 600), QSize(400, 300), QRect(0, 0, 800, 600) },
        // Too tall for the page: the page's height, narrower.
        { QRect(5, 5, 1000, 500), QSize(300, 400), QRect(5, 5, 375, 500) },
        // Widths that do not divide: cut, not rounded.
        { QRect(0, 0, 333, 1000), QSize(7, 3), QRect(0, 0, 333, 142) },
        { QRect(0, 0, 100, 100), QSize(0, 0), QRect() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height());
        EXPECT_EQ(MainWidget::printTarget(c.page, c.frame), c.target);
    }
}

// The page content streams of a PDF file, inflated.
QList<QByteArray> pdfContentStreams(const QByteArray& pdf)
{
    QList<QByteArray> streams;
    int at = 0;
    // "endstream" also contains the word looked for; starting again 9 characters after its first
    // letter steps over it, so the end of one stream is not taken for the start of another.
    while ((at = pdf.indexOf("stream\n", at)) >= 0) {
        const int start = at + 7;
        const int end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        QByteArray body = pdf.mid(start, end - start);
        // qUncompress wants the length first; it grows past a short hint.
        const quint32 hint = quint32(body.size()) * 8u + 1024u;
        QByteArray sized(4, 0);
        // qUncompress() reads the first four bytes as a length, highest byte first. A body of 1000
        // bytes gives the hint 9024, written as 0, 0, 0x23, 0x40.
        sized[0] = char((hint >> 24) & 0xff);
        sized[1] = char((hint >> 16) & 0xff);
        sized[2] = char((hint >> 8) & 0xff);
        sized[3] = char(hint & 0xff);
        const QByteArray inflated = qUncompress(sized + body);
        // Bodies that cannot be inflated, such as streams stored plain, are passed on as they are.
        streams << (inflated.isEmpty() ? body : inflated);
        at = end + 9; // past "endstream"
    }
    return streams;
}

TEST(MainWidgetPrinting, PrintMenuPrintsTheViewsFrameIntoAPdfPage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("view.pdf");
    uitest::application();
    auto* view = new FramingView(QSize(400, 300));
    Window w({}, view);
    w.show();
    QAction* print = w.action("actionPrint3d");
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->isEnabled());
    int dialogs = 0;
    QRect pageRect;
    // The hook fixes the page to A4 upright and only then reads the printable area, which depends
    // on size, orientation and resolution. It refers to locals and is removed once the dialog was
    // asked for.
    MainWidget::setPrintDialogHook([&](QPrinter& printer, QWidget*) {
        ++dialogs;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        pageRect = printer.pageLayout().paintRectPixels(printer.resolution());
        return true;
    });
    // Through the real menu: Datei -> Drucken -> 3D-Map drucken.
    QMenu* printMenu = w.window->menu("menuPrint");
    ASSERT_TRUE(printMenu);
    printMenu->popup(w.window->mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(printMenu));
    printMenu->setActiveAction(print);
    QTest::keyClick(printMenu, Qt::Key_Return);
    QTRY_COMPARE(dialogs, 1);
    MainWidget::setPrintDialogHook(nullptr);
    EXPECT_EQ(view->grabs, 1);

    // Kept beside the test pictures for a look.
    QDir().mkpath(QStringLiteral(VELMAROK_TEST_PICTURE_DIR));
    // QFile::copy() does not overwrite, so the file of an earlier run has to go first.
    QFile::remove(QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/MainWidget_print3d.pdf"));
    QFile::copy(pdf, QStringLiteral(VELMAROK_TEST_PICTURE_DIR "/MainWidget_print3d.pdf"));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // The character after "/Page" is part of the search, otherwise the "/Type /Pages" node of the
    // page tree would be counted as well.
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    // The frame is embedded at its own size.
    EXPECT_TRUE(bytes.contains("/Width 400")) << "the picture is embedded";
    EXPECT_TRUE(bytes.contains("/Height 300"));
    // Placed as wide as the printable area, three quarters as high.
    const QRect target = MainWidget::printTarget(QRect(QPoint(0, 0), pageRect.size()), QSize(400, 300));
    EXPECT_EQ(target.width(), pageRect.width());
    EXPECT_EQ(target.height(), pageRect.width() * 3 / 4);
    // The picture is drawn at its pixel size (400 x 300) and scaled by
    // the matrix before it onto the target on the page.
    bool drawn = false, scaled = false;
    // In a PDF page "a b c d e f cm" applies a matrix; a scales across and d upwards when nothing
    // is turned.
    const QRegularExpression matrix(
        QStringLiteral("([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) cm"));
    for (const QByteArray& stream : pdfContentStreams(bytes)) {
        auto it = matrix.globalMatch(QString::fromLatin1(stream));
        while (it.hasNext()) {
            const auto m = it.next();
            // d is taken without its sign, since a picture drawn from the top down is scaled by a
            // negative height.
            const double a = m.captured(1).toDouble(), d = std::abs(m.captured(4).toDouble());
            if (a == 400.0 && d == 300.0)
                drawn = true;
            // A matrix fits if it brings the 400 x 300 picture to the target: for a target 4000
            // wide a is 10. Two pixels of play allow for rounding in the file.
            if (std::abs(400.0 * a - target.width()) <= 2.0 && std::abs(300.0 * d - target.height()) <= 2.0)
                scaled = true;
        }
    }
    const bool placed = drawn && scaled;
    EXPECT_TRUE(placed) << "the page places the picture in the frame's proportions";
}

TEST(MainWidgetPrinting, AViewWithoutFramesCannotPrint)
{
    // The plain view has no ViewPictures interface and the description has no page, so neither can
    // be printed.
    Window w;
    EXPECT_FALSE(w.action("actionPrint3d")->isEnabled());
    EXPECT_FALSE(w.action("actionPrintDescription")->isEnabled());
}

} // namespace

// A tab widget narrower than its captions at the window's font steps the
// captions' font down rather than cutting them or scrolling them, never
// below 7 points; with room enough the font stays the window's.
TEST(TabWidget, CaptionsGetSmallerBeforeTheyAreCut)
{
    uitest::application();
    const QStringList demo { "Orte entdecken", "Orte suchen", "Rekorder" };
    // 700 leaves room for all three captions at full size; 300 and 120 are for shrinking,
    // scrolling or wrapping, each tried with several rows and with one.
    const struct {
        int width;
        QStringList captions;
    } cases[] = {
        { 700, demo },
        { 300, demo },
        { 120, demo },
    };
    for (const auto& c : cases)
        for (bool multiRow : { true, false }) {
            SCOPED_TRACE(c.width);
            SCOPED_TRACE(multiRow);
            QWidget holder;
            holder.resize(c.width, 300);
            auto* tabs = new TabWidget(&holder, multiRow);
            tabs->setGeometry(0, 0, c.width, 300);
            for (const QString& caption : c.captions)
                tabs->addTab(new QWidget, caption);
            holder.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
            QTabBar* bar = tabs->tabWidget()->tabBar();
            // The full size is read from the tab widget, as the bar's own font is the one that may
            // have been stepped down.
            const QFont full = tabs->tabWidget()->font();
            EXPECT_GE(bar->font().pointSizeF(), 7.0);
            if (c.width >= 700) {
                EXPECT_EQ(bar->font().pointSizeF(), full.pointSizeF());
            }
            bool whole = true;
            // Each tab must be wider than its caption as measured in the bar's present font, so a
            // smaller font counts as whole but a cut text does not.
            for (int i = 0; i < bar->count(); ++i)
                whole = whole && bar->tabRect(i).width() > bar->fontMetrics().horizontalAdvance(c.captions[i]);
            // What still does not fit scrolls in one row, or wraps into
            // further rows: no caption is cut.
            EXPECT_TRUE(whole);
        }
}
