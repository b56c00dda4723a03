// The main window's menus, actions, toolbar, texts and slots.
//
// Slots of the 3D view that the entries connect to: on the engine widget by
// member pointer (a renamed slot fails the build), on a view of another
// class by signature (see EngineViewLink); an entry whose slot the view
// lacks is disabled:
//   setFullScreen(bool)       full screen; without it the window itself goes
//                             full screen and hides its bars
//   setStereo(bool), setPositionDisplay(bool), setCompassVisible(bool),
//   setPoiMarkerVisible(bool), setControlPanelVisible(bool),
//   setMapVisible(bool), setLensFlares(bool), setNavigationMode(QString),
//   wireframe(), measure(), flood(), viewLine(), sightAnalysis(),
//   and the developer menu's slots (table in createOptionsMenu)
// Invokable queries that the view menu reads before it opens:
//   bool isFullScreenMode(), isControlPanelVisible(), lensFlaresOn(),
//   isMapVisible(), positionDisplayOn(), compassOn();
//   uint renderOptions() for the developer menu.

#include "terrain/ui/MainWidget.h"

#include "terrain/ui/SearchTab.h"
#include "terrain/search/customer/CustomerPoiWidget.h"
#include "terrain/ui/SpotFinderWidget.h"
#include "terrain/imagery/OrthoProjectedTextureWidget.h"
#include "terrain/imagery/ProjectedTextureWidget.h"
#include "terrain/live/rtg/RoutingWidget.h"
#include "terrain/live/zvm/ZVMWidget.h"

#include "terrain/analysis/HeightProfileWidget.h"

#include "terrain/ui/AdvertisementDialog.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include <QBoxLayout>

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "config/StartConfiguration.h"
#include "config/UserSettingsStore.h"
#include "config/UserUpdateSettingsQt.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "overlaylib/BenchmarkWidget.h"
#include "terrain/analysis/FlightRecorderWidget.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/navigation/NavigationModeNames.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/EngineViewLink.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/ui/IniGenerationWidget.h"
#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPMultiHtmlWidget.h"
#include "terrain/ui/SettingDialog.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/ui/VersionUpdateWindow.h"
#include "terrain/widget/MeshPlacerWidget.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "terrain/widget/WidgetKeys.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUrl>

#include <csignal>
#include <iterator>
#include <stdexcept>

// The pages' resource lies in a static library: registered on first use.
static void loadHelpPages()
{
    // The initialiser of the function-local static runs once, however often a page is asked for.
    // The function stands outside the unnamed namespaces around it because Q_INIT_RESOURCE
    // declares a function of the global namespace and cannot be used inside one.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(HelpPages);
        return true;
    }();
    (void)loaded;
}

using ini_parameters::IniParameter;

namespace {

// The default is the caller's, not the key's: AVAILABILITY/TEST_FUNCTIONS is read by both the
// extras and the navigation menu, and each passes its own default. When a default changes, change
// it at every place that reads the key.
bool switchOn(const char* key, bool defaultValue)
{
    return IniParameter<bool>(key, defaultValue).get();
}

// The language-specific value of a text key (KEY_<code>, else KEY).
QString localized(const char* key, const char* defaultValue = "")
{
    // The value is looked up anew on each call, so a caller that runs again after a change of
    // language gets the text for the new one. std::string content is taken as UTF-8.
    return QString::fromStdString(
        ini_parameters::getLocalized(INIFile::instance(), IniParameter<std::string>(key, defaultValue)));
}

// Indexed by the language id that createLanguageActions() stores as the action's data, not by the
// position in the menu. retranslate() admits ids 0 to 5, so a seventh name needs that bound raised
// as well. The names are sources for the translation context "MainWidget".
const char* const languageTexts[] = { "Deutsch", "Englisch", "Italienisch", "Französisch", "Ladinisch", "Indonesisch" };

// A slot of the engine widget, named once for its member pointer and its
// signature.
#define VIEW_SLOT(name, arguments) viewSlot(&TerrainEngineWidget::name, #name "(" arguments ")")

// An entry that runs a command of the view, or switches one of its states;
// disabled where the view lacks the slot.
template <typename Method> void connectViewCommand(QAction* action, QWidget* view, const ViewSlot<Method>& slot)
{
    // Uses triggered, which a user's choice emits but setChecked() does not. A checkable entry
    // such as wireframe can therefore have its check mark corrected from code without the view's
    // command running and flipping the state back.
    if (!EngineViewLink::connect(action, &QAction::triggered, view, slot))
        action->setEnabled(false);
}
template <typename Method> void connectViewSwitch(QAction* action, QWidget* view, const ViewSlot<Method>& slot)
{
    // Uses toggled, which is also emitted when code changes the check mark. Setting the mark from
    // the view's own answer, as aboutToShowDisplayMenu() does, thus sends that same state to the
    // view once more; the slot has to take a state, not flip one.
    if (!EngineViewLink::connect(action, &QAction::toggled, view, slot))
        action->setEnabled(false);
}

} // namespace

// The object name is the key under which action() finds the entry later, so it must be unique
// among the window's actions. An entry that is not to be shown is still made and only noted in
// m_hiddenActions: code such as aboutToShowDisplayMenu() looks up "actionControlPanel" and uses it
// without a null check, even where its switch is off.
QAction* MainWidget::makeAction(const char* objectName, bool checkable, bool checked, bool shown)
{
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(objectName));
    a->setCheckable(checkable);
    // A check mark takes effect only on a checkable action, hence this order. The caller has
    // connected nothing yet, so the initial state reaches no slot; where it must have an effect,
    // the caller applies it by hand, as createFlashButtonsAndToolbar() does for the toolbar.
    if (checkable)
        a->setChecked(checked);
    if (!shown)
        m_hiddenActions.insert(a);
    return a;
}

// The title of a QMenu is the text of its menu action, so registering that action lets
// retranslate() treat menus and entries alike.
QMenu* MainWidget::makeMenu(const char* objectName, const char* text, QWidget* parent)
{
    auto* m = new QMenu(parent);
    m->setObjectName(QString::fromLatin1(objectName));
    setText(m->menuAction(), text);
    return m;
}

// Sets nothing on the action yet: it records the source, and retranslate() turns the records into
// visible texts, at the start as well as after a change of language. The action must stay alive as
// long as its record, since retranslate() uses the pointer unchecked. With translate false the
// source is shown as it is in every language.
void MainWidget::setText(QAction* action, const char* source, bool translate)
{
    m_texts.push_back({ action, source, translate });
}

// Searches the window's children at all depths and gives null for a name that was not made. That
// happens for entries left out altogether, such as "actionFAQ" with HELP/FAQ off, unlike entries
// that are merely hidden.
QAction* MainWidget::action(const char* objectName) const
{
    return findChild<QAction*>(QString::fromLatin1(objectName));
}

QMenu* MainWidget::menu(const char* objectName) const
{
    return findChild<QMenu*>(QString::fromLatin1(objectName));
}

// Must run before createFlashButtonsAndToolbar(), which uses the menu bar, m_modeActions,
// m_languageActions and "actionToolbar", and before createOptionsMenu(), which looks up the file
// menu and the stereo and wireframe entries. The explorer panel must exist already, because the
// view menu connects to it.
void MainWidget::connectActions()
{
    // Made without a parent: setMenuBar() hands it to the main window, which deletes it.
    auto* bar = new QMenuBar;
    setMenuBar(bar);
    QMenu* fileMenu = createFileMenu();
    QMenu* viewMenu = createViewMenu();
    QMenu* extrasMenu = createExtrasMenu();
    QMenu* navigationMenu = createNavigationMenu();
    QMenu* helpMenu = createHelpMenu();

    // The explorer bar: in no menu; the settings dialog resets it.
    QAction* explorerBar = makeAction("actionExplorerBar", true, StartConfiguration::instance().explorerPanelShown);
    // Connected after the check mark is set, so the start value does not show or hide the panel
    // from here.
    connect(explorerBar, &QAction::toggled, this, &MainWidget::setExplorerPanelVisibility);

    bar->addMenu(fileMenu);
    bar->addMenu(viewMenu);
    bar->addMenu(extrasMenu);
    bar->addMenu(navigationMenu);
    bar->addMenu(helpMenu);
}

QMenu* MainWidget::createFileMenu()
{
    QMenu* fileMenu = makeMenu("menuFile", "&Datei", this);
    // One switch governs both entries. With it off they are made and connected all the same, and
    // merely kept out of the menu.
    const bool kml = switchOn("AVAILABILITY/KML_CAMERA_EXCHANGE_FUNCTION", false);
    QAction* loadCamera = makeAction("actionLoadCamera", false, false, kml);
    QAction* saveCamera = makeAction("actionSaveCamera", false, false, kml);
    setText(loadCamera, "Kameraposition laden");
    setText(saveCamera, "Kameraposition speichern");
    connect(loadCamera, &QAction::triggered, this, &MainWidget::loadCameraPosition);
    connect(saveCamera, &QAction::triggered, this, &MainWidget::saveCurrentCameraPosition);
    addActionIfShown(fileMenu, loadCamera);
    addActionIfShown(fileMenu, saveCamera);
    // Unlike the camera entries, the print entries are not made at all when this is off, so
    // action("actionPrint3d") gives null then and code that looks them up has to expect it.
    if (switchOn("AVAILABILITY/PRINT_FUNCTION", true)) {
        QMenu* printMenu = makeMenu("menuPrint", "Drucken", this);
        QAction* print3d = makeAction("actionPrint3d", false, false);
        QAction* printDescription = makeAction("actionPrintDescription", false, false);
        setText(print3d, "3D-Map drucken");
        setText(printDescription, "Beschreibung drucken");
        // The view prints its frame when it can grab one; the description
        // page is printed once it has content.
        print3d->setEnabled(dynamic_cast<ViewPictures*>(m_engineWidget.data()) != nullptr);
        connect(print3d, &QAction::triggered, this, &MainWidget::print3d);
        printDescription->setEnabled(false);
        printMenu->addAction(print3d);
        printMenu->addAction(printDescription);
        fileMenu->addMenu(printMenu);
    }
    // createOptionsMenu() finds this entry by its name and inserts the developer entries before
    // it, which keeps quitting at the end of the menu.
    QAction* quit = makeAction("actionQuit", false, false);
    setText(quit, "Beenden");
    connect(quit, &QAction::triggered, this, &MainWidget::closeApplication);
    fileMenu->addAction(quit);
    return fileMenu;
}

QMenu* MainWidget::createViewMenu()
{
    const StartConfiguration& start = StartConfiguration::instance();
    QMenu* viewMenu = makeMenu("menuView", "&Ansicht", this);
    connect(viewMenu, &QMenu::aboutToShow, this, &MainWidget::aboutToShowDisplayMenu);
    QAction* fullscreen = makeAction("actionFullscreen", true, false);
    setText(fullscreen, "Vollbildmodus");
    fullscreen->setShortcut(ShortcutRegistry::instance().shortcut(gui::MF_FULLSCREEN));
    // Also on the window itself, so that the key works while the menu bar is
    // hidden in full screen.
    addAction(fullscreen);
    setActionIconSet(fullscreen, "BUTTON_FULLSCREEN");
    // toggled covers the menu, the shortcut and check marks set from code, for instance by
    // resetAllSettings(). Setting a mark that already has the value emits nothing, which keeps
    // updates from the view from going round endlessly.
    connect(fullscreen, &QAction::toggled, this, &MainWidget::setFullscreen);
    addActionIfShown(viewMenu, fullscreen);

    // The same action appears a second time in the developer menu, found there by this name, so
    // both places share one check mark.
    QAction* stereo = makeAction("actionStereo", true, false, switchOn("AVAILABILITY/STEREO_MODE", true));
    setText(stereo, "Stereomodus");
    setActionIconSet(stereo, "BUTTON_STEREO");
    connect(stereo, &QAction::toggled, this, &MainWidget::setStereoMode);
    stereo->setEnabled(EngineViewLink::has(m_engineWidget, "setStereo(bool)"));
    addActionIfShown(viewMenu, stereo);
    viewMenu->addSeparator();

    // updateExplorerPanelVisibility() looks up "actionHeightProfile" and "actionDescription"
    // without a null check once this entry is unchecked. The check mark must therefore not be
    // changed before all three entries exist.
    QAction* places = makeAction("actionPlaces", true, true);
    setText(places, "Orte");
    connect(places, &QAction::toggled, m_explorerPanel, &ExplorerPanel::setTabWidgetVisibility);
    connect(places, &QAction::toggled, this, &MainWidget::updateExplorerPanelVisibility);
    addActionIfShown(viewMenu, places);
    QAction* heightProfile = makeAction("actionHeightProfile", true, true);
    setText(heightProfile, "Höhenprofil");
    connect(heightProfile, &QAction::toggled, this, &MainWidget::updateExplorerPanelVisibility);
    heightProfile->setEnabled(false); // enabled once the panel is made with the engine
    addActionIfShown(viewMenu, heightProfile);
    QAction* description = makeAction("actionDescription", true, true);
    setText(description, "Beschreibung");
    connect(description, &QAction::toggled, this, &MainWidget::updateExplorerPanelVisibility);
    description->setEnabled(false); // the description page arrives with the vector layers
    addActionIfShown(viewMenu, description);
    QAction* toolbar = makeAction("actionToolbar", true, start.toolbarShown);
    setText(toolbar, "Toolbar");
    connect(toolbar, &QAction::toggled, this, &MainWidget::setToolbarVisibility);
    addActionIfShown(viewMenu, toolbar);
    QAction* controlPanel
        = makeAction("actionControlPanel", true, false, switchOn("AVAILABILITY/CONTROL_PANEL", false));
    setText(controlPanel, "Steuerungs-Panel");
    connectViewSwitch(controlPanel, m_engineWidget, VIEW_SLOT(setControlPanelVisible, "bool"));
    addActionIfShown(viewMenu, controlPanel);
    // One key serves twice: it gives the initial check mark and decides whether the entry is
    // offered. With it off, the entry is both unchecked and hidden.
    QAction* overviewMap = makeAction("actionOverviewMap", true, keys::showMap.get(), keys::showMap.get());
    setText(overviewMap, "Übersichtskarte");
    connectViewSwitch(overviewMap, m_engineWidget, VIEW_SLOT(setMapVisible, "bool"));
    addActionIfShown(viewMenu, overviewMap);
    viewMenu->addSeparator();

    QAction* compass = makeAction("actionCompass", true, start.compassShown);
    setText(compass, "Kompass");
    connect(compass, &QAction::toggled, this, &MainWidget::changeCompassVisbility);
    compass->setEnabled(EngineViewLink::has(m_engineWidget, "setCompassVisible(bool)"));
    addActionIfShown(viewMenu, compass);
    QAction* osd = makeAction("actionPositionDisplay", true, start.osdShown);
    setText(osd, "Positionsanzeige");
    connect(osd, &QAction::toggled, this, &MainWidget::setOSD);
    osd->setEnabled(EngineViewLink::has(m_engineWidget, "setPositionDisplay(bool)"));
    addActionIfShown(viewMenu, osd);
    QAction* centreMarker = makeAction("actionCentreMarker", true, start.poiMarkerShown);
    setText(centreMarker, "Mittelpunkt");
    connect(centreMarker, &QAction::toggled, this, &MainWidget::setPoimarkerVisible);
    centreMarker->setEnabled(EngineViewLink::has(m_engineWidget, "setPoiMarkerVisible(bool)"));
    addActionIfShown(viewMenu, centreMarker);
    // Has no setText() call because its text is not a translated source: retranslate() takes it
    // from the language-specific LIVEBOX_CAPTION.
    QAction* liveBox
        = makeAction("actionLiveBox", true, switchOn("SHOW_LIVEBOX", false), switchOn("AVAILABILITY/LIVE_BOX", false));
    liveBox->setEnabled(false); // until the live box is made over the view (createLiveBox)
    addActionIfShown(viewMenu, liveBox);
    // Checkable, yet connected as a command, because the view's slot takes no state. The mark is
    // the action's own until optionsMenuAboutToShow() sets it from bit 15 of the view's render
    // options.
    QAction* wireframe = makeAction("actionWireframe", true, false, switchOn("AVAILABILITY/WIREFRAME_MODE", false));
    setText(wireframe, "Wireframe");
    connectViewCommand(wireframe, m_engineWidget, VIEW_SLOT(wireframe, ""));
    addActionIfShown(viewMenu, wireframe);
    QAction* lensFlares = makeAction("actionLensFlares", true, false, switchOn("AVAILABILITY/LENSE_FLARES", true));
    setText(lensFlares, "Linsenreflexionen");
    connectViewSwitch(lensFlares, m_engineWidget, VIEW_SLOT(setLensFlares, "bool"));
    addActionIfShown(viewMenu, lensFlares);
    createAdvertisementDialog(viewMenu);
    return viewMenu;
}

QMenu* MainWidget::createExtrasMenu()
{
    QMenu* extrasMenu = makeMenu("menuExtras", "&Extras", this);
    // The slot is part of the row, so a new analysis needs just a row here and a slot of that name
    // without arguments on the engine widget.
    struct ViewEntry {
        const char* name;
        const char* text;
        const char* key;
        bool defaultValue;
        ViewSlot<void (TerrainEngineWidget::*)()> slot;
    };
    const ViewEntry analyses[] = {
        { "actionMeasure", "Messen", "AVAILABILITY/HEIGHTPROFILE_DIALOG", true, VIEW_SLOT(measure, "") },
        { "actionFlood", "Überflutungsmodell", "AVAILABILITY/FLOODINGMODEL_DIALOG", false, VIEW_SLOT(flood, "") },
        { "actionViewLine", "Punktbezogene Sichtbarkeitsanalyse", "AVAILABILITY/VIEWLINE_DIALOG", false,
            VIEW_SLOT(viewLine, "") },
        { "actionSightAnalysis", "Flächenhafte Sichtbarkeitsanalyse", "AVAILABILITY/SIGHTINGANALYSIS_DIALOG", false,
            VIEW_SLOT(sightAnalysis, "") },
    };
    for (const ViewEntry& entry : analyses) {
        QAction* a = makeAction(entry.name, false, false, switchOn(entry.key, entry.defaultValue));
        // The false keeps these texts out of translation: they appear as written here in every
        // language.
        setText(a, entry.text, false);
        // Disabled where the view lacks the slot.
        connectViewCommand(a, m_engineWidget, entry.slot);
        addActionIfShown(extrasMenu, a);
    }
    // Both switches must be on. With neither key set the defaults give true && false, so the
    // submenu is not made.
    if (switchOn("AVAILABILITY/MY_TOURS", true) && switchOn("AVAILABILITY/PACK_AND_GO_FUNCTION", false)) {
        QMenu* packMenu = makeMenu("menuPackAndGo", "Pack&Go \"Eigene Daten\"", this);
        QAction* import = makeAction("actionPackImport", false, false);
        QAction* exportPack = makeAction("actionPackExport", false, false);
        setText(import, "Importieren...");
        setText(exportPack, "Exportieren...");
        connect(import, &QAction::triggered, this, &MainWidget::importPackAndGoPackage);
        connect(exportPack, &QAction::triggered, this, &MainWidget::exportPackAndGoPackage);
        packMenu->addAction(import);
        packMenu->addAction(exportPack);
        extrasMenu->addMenu(packMenu);
    }
    QAction* settings = makeAction("actionSettings", false, false);
    setText(settings, "Optionen");
    // The flag is read once, while the menu is built; a view that comes to offer settings later
    // does not enable the entry from here.
    if (m_settingsOffered) {
        // The window and its connections come with settingDialog().
        connect(settings, &QAction::triggered, this, &MainWidget::showSettingsDialog);
    } else {
        settings->setEnabled(false); // a view without settings entries
    }
    extrasMenu->addAction(settings);
    // The entries below are made whatever the switch says and are hidden when it is off. "Objekt
    // Auswahl" thereby starts out checked even where no user can see it, matching its default in
    // the menu.
    const bool testFunctions = switchOn("AVAILABILITY/TEST_FUNCTIONS", false);
    QAction* crash = makeAction("actionCrash", false, false, testFunctions);
    setText(crash, "Absturz (Segmentation error) erzwingen");
    connect(crash, &QAction::triggered, this, &MainWidget::crashApplication);
    addActionIfShown(extrasMenu, crash);
    QAction* throwing = makeAction("actionThrow", false, false, testFunctions);
    setText(throwing, "Unhandled Exception auslösen");
    connect(throwing, &QAction::triggered, this, &MainWidget::throwUnhandledException);
    addActionIfShown(extrasMenu, throwing);
    QAction* picking = makeAction("actionShapePicking", true, true, testFunctions);
    setText(picking, "Objekt Auswahl");
    // Clicks in the view pick vector objects while it is checked.
    connect(picking, &QAction::toggled, this, &MainWidget::enableShapePicking);
    addActionIfShown(extrasMenu, picking);
    // Called whatever the number of languages, since the toolbar code and retranslate() go through
    // m_languageActions too. Only the submenu depends on there being more than one language to
    // choose from.
    createLanguageActions();
    if (LanguageManagement::LanguageManager::instance().availableCount() > 1) {
        QMenu* languageMenu = makeMenu("menuLanguage", "Sprache", this);
        for (QAction* a : m_languageActions)
            languageMenu->addAction(a);
        extrasMenu->addMenu(languageMenu);
    }
    return extrasMenu;
}

QMenu* MainWidget::createNavigationMenu()
{
    const StartConfiguration& start = StartConfiguration::instance();
    const bool testFunctions = switchOn("AVAILABILITY/TEST_FUNCTIONS", false);
    QMenu* navigationMenu = makeMenu("menuNavigation", "Steuerungsmodi", this);
    connect(navigationMenu, &QMenu::aboutToShow, this, &MainWidget::aboutToShowNavigationMenu);
    // The group is exclusive: checking one mode unchecks the one before, and both actions emit
    // toggled. Two mode slots thus run for one change, and setNavigationMode() drops the call
    // whose action is no longer checked.
    m_navigationGroup = new QActionGroup(this);
    m_navigationGroup->setExclusive(true);
    // The type ties the parts together: it is the index into m_modeActions, the argument for
    // getNavigationModeName() and the number that the row's slot passes to setNavigationMode(). A
    // row whose slot uses another number would check one mode and start another. A null key means
    // the mode is shown without any switch.
    struct ModeEntry {
        const char* name;
        const char* text;
        int type;
        const char* key;
        bool defaultValue;
        bool icons; // the icon set "BUTTON_" and the mode's name
        void (MainWidget::*slot)();
    };
    const ModeEntry modes[] = {
        { "action3DMode", "3D-Modus", 0, nullptr, true, true, &MainWidget::set3DNavMode },
        { "action2DMode", "2D-Modus", 1, "AVAILABILITY/2D_MODE", true, true, &MainWidget::set2DNavMode },
        { "actionHelicopter", "Helikopter", 2, nullptr, true, true, &MainWidget::setHeliNavMode },
        { "action3DMouse", "3D-Maus", 3, "AVAILABILITY/SPACEMOUSE_DEVICE", false, true,
            &MainWidget::set3DMouseNavMode },
        { "actionSkyline", "Skyline", 4, "AVAILABILITY/SKYLINE_NAVIGATION", false, false,
            &MainWidget::setSkylineNavMode },
    };
    const bool viewNavigates = EngineViewLink::has(m_engineWidget, "setNavigationMode(QString)");
    // Sized before the loop because the rows write by index, up to 4. Slots with no row stay null,
    // which is why some users of the list test its entries before use.
    m_modeActions.assign(kNavigationModeCount, nullptr);
    for (const ModeEntry& mode : modes) {
        const bool shown = !mode.key || switchOn(mode.key, mode.defaultValue);
        // At most one row can match the start mode, as an exclusive group demands. The mark is set
        // before the slot is connected, so building the menu does not send a mode to the view. A
        // start mode outside 0 to 4 leaves all of them unchecked.
        QAction* a = makeAction(mode.name, true, start.startNavigationMode == mode.type, shown);
        setText(a, mode.text);
        if (mode.icons)
            setActionIconSet(a, "BUTTON_" + getNavigationModeName(mode.type));
        connect(a, &QAction::toggled, this, mode.slot);
        // This is the general condition; for "3D-Maus" aboutToShowNavigationMenu() decides again
        // each time the menu opens.
        a->setEnabled(viewNavigates);
        m_navigationGroup->addAction(a);
        m_modeActions[mode.type] = a;
        addActionIfShown(navigationMenu, a);
    }
    // Not a member of the navigation group, so it can be checked along with any of the modes and
    // does not uncheck them.
    QAction* multitouch
        = makeAction("actionMultitouch", true, false, switchOn("AVAILABILITY/MULTITOUCH_DEVICE", false));
    setText(multitouch, "Multitouch");
    connect(multitouch, &QAction::toggled, this, &MainWidget::setMultitouchMode);
    addActionIfShown(navigationMenu, multitouch);
    navigationMenu->addSeparator();
    QAction* lookNorth = makeAction("actionLookNorth", false, false);
    setText(lookNorth, "Nach Norden ausrichten");
    connect(lookNorth, &QAction::triggered, this, &MainWidget::lookNorth);
    navigationMenu->addAction(lookNorth);
    // Back to the start view: the way home for a user who got lost.
    QAction* startView = makeAction("actionResetCamera", false, false);
    setText(startView, "Startansicht");
    connect(startView, &QAction::triggered, this, &MainWidget::resetCamera);
    navigationMenu->addAction(startView);
    QAction* mouseNavigation = makeAction("actionMouseNavigation", true, true, testFunctions);
    setText(mouseNavigation, "Maus Navigation");
    connect(mouseNavigation, &QAction::toggled, this, &MainWidget::enableMouseNavigation);
    addActionIfShown(navigationMenu, mouseNavigation);
    // Opens the same dialog as the entry in the help menu. It has an object name of its own
    // because both entries can exist at once, and a lookup by a shared name would find just one of
    // them.
    if (switchOn("AVAILABILITY/ADDITIONAL_NAVIGATION_HELP", false)) {
        navigationMenu->addSeparator();
        QAction* tips = makeAction("actionNavigationTipsExtra", false, false);
        setText(tips, "Tipps zur Navigation");
        connect(tips, &QAction::triggered, this, &MainWidget::showNavigationHelpDialog);
        navigationMenu->addAction(tips);
    }
    return navigationMenu;
}

QMenu* MainWidget::createHelpMenu()
{
    QMenu* helpMenu = makeMenu("menuHelp", "&Hilfe", this);
    QAction* manual = makeAction("actionManual", false, false);
    setText(manual, "Bedienungsanleitung");
    connect(manual, &QAction::triggered, this, &MainWidget::showHelpDialog);
    helpMenu->addAction(manual);
    if (switchOn("HELP/NAVIGATION", true)) {
        QAction* tips = makeAction("actionNavigationTips", false, false);
        setText(tips, "Tipps zur Navigation");
        connect(tips, &QAction::triggered, this, &MainWidget::showNavigationHelpDialog);
        helpMenu->addAction(tips);
    }
    // The switch decides whether the entry exists; retranslate() then shows it only while a page
    // is configured for the current language. The feedback entry below is made in every case and
    // hidden by the same rule.
    if (switchOn("HELP/FAQ", true)) {
        QAction* faq = makeAction("actionFAQ", false, false);
        setText(faq, "FAQ");
        connect(faq, &QAction::triggered, this, &MainWidget::openFAQPage);
        helpMenu->addAction(faq);
    }
    helpMenu->addSeparator();
    QAction* version = makeAction("actionVersion", false, false);
    setText(version, "Versions- und Updateinformation");
    connect(version, &QAction::triggered, this, &MainWidget::showVersionUpdateInfoWindow);
    helpMenu->addAction(version);
    helpMenu->addSeparator();
    QAction* impressum = makeAction("actionImpressum", false, false);
    setText(impressum, "Impressum");
    connect(impressum, &QAction::triggered, this, &MainWidget::showAboutDialog);
    helpMenu->addAction(impressum);
    QAction* feedback = makeAction("actionFeedback", false, false);
    setText(feedback, "Ihre Meinung?");
    connect(feedback, &QAction::triggered, this, &MainWidget::openFeedbackPage);
    helpMenu->addAction(feedback);
    return helpMenu;
}

void MainWidget::createLanguageActions()
{
    using namespace LanguageManagement;
    LanguageManager& languages = LanguageManager::instance();
    m_languageGroup = new QActionGroup(this);
    m_languageGroup->setExclusive(true);
    // Six actions are made however many languages are configured. With three in the order,
    // positions 3 to 5 get NONE and become invisible, so the lists and the toolbar code need no
    // special case. The object name carries the position, the data carries the language id.
    for (int position = 0; position < 6; ++position) {
        const LanguageId id = position < int(languages.order().size()) ? languages.languageAt(position) : NONE;
        // The temporary string lives until the call returns, and makeAction() copies the
        // characters into the object name, so passing c_str() is enough here.
        QAction* a = makeAction(("actionLanguage" + std::to_string(position)).c_str(), true,
            id != NONE && id == languages.currentLanguage());
        a->setData(int(id));
        a->setVisible(id != NONE && languages.hasLanguage(id));
        if (id >= DE && id <= IN)
            setActionIconSet(a, "BUTTON_LANGUAGE_" + languages.codeOf(id));
        // Connected to triggered, so a user's choice changes the language while a check mark set
        // from code does not.
        connect(a, &QAction::triggered, this, &MainWidget::changeLanguage);
        m_languageGroup->addAction(a);
        m_languageActions.push_back(a);
    }
}

// Runs after connectActions(), which makes everything reused here: the mode and language actions,
// the menu bar and "actionToolbar". The buttons of the toolbar are the menus' own actions, so
// their check marks, texts and enabled states stay in step without further code.
void MainWidget::createFlashButtonsAndToolbar()
{
    // The fly-to buttons at the top of the view's container, while there are any.
    auto* flashButtons = new FlashButtonManager(m_view, nullptr, m_engineContainer);
    if (auto* column = qobject_cast<QBoxLayout*>(m_engineContainer->layout()))
        column->insertWidget(0, flashButtons);
    flashButtons->setVisible(flashButtons->buttonCount() > 0);
    m_flashButtons = flashButtons;

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName("toolbar");
    // Zero, the default, means that no size is configured, and the toolbar keeps the one given by
    // the style.
    const unsigned iconSize = IniParameter<unsigned>("TOOLBAR_ICON_SIZE", 0u).get();
    if (iconSize != 0)
        m_toolBar->setIconSize(QSize(int(iconSize), int(iconSize)));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // The order of the buttons differs from that of the menu: 3D, helicopter, 2D, 3-D mouse,
    // skyline. The numbers are mode types, that is, indexes into m_modeActions.
    for (int type : { 0, 2, 1, 3, 4 })
        addActionIfShown(m_toolBar, m_modeActions[type]);
    // The language actions go straight into the menu bar, next to the menus, as well as into the
    // "Sprache" submenu; the condition is the same as there, since a single language leaves
    // nothing to choose.
    if (LanguageManagement::LanguageManager::instance().availableCount() >= 2) {
        for (QAction* a : m_languageActions)
            menuBar()->addAction(a);
    }
    // The check mark was set before its slot was connected, so the start state has not reached the
    // new toolbar yet and is applied here.
    setToolbarVisibility(action("actionToolbar")->isChecked());
}

// The developer entries, each flipping one bit of the view's render options
// (the bit shows the check mark, see optionsMenuAboutToShow).
struct MainWidget::OptionEntry {
    const char* text; // null: separator; "stereo"/"wireframe": the view menu's action
    // Left empty for the two entries borrowed from the view menu. The null signature is what
    // createOptionsMenu() and optionsMenuAboutToShow() test to tell them from entries with an
    // action of their own.
    ViewSlot<void (TerrainEngineWidget::*)()> slot;
    int bit; // -1: none; -2: the collision-ellipsoid flag
};

// Built on the first call and shared by the code that makes the menu and the code that refreshes
// its check marks, so both see the same rows. The text of a row with a slot is also its action's
// object name: it has to be unique, and plain Latin-1, as makeAction() and action() convert it
// that way.
const std::vector<MainWidget::OptionEntry>& MainWidget::optionEntries()
{
    static const std::vector<OptionEntry> entries = {
        { "Occlusion Culling", VIEW_SLOT(occlusion_culling, ""), 7 },
        { "Prefetching", VIEW_SLOT(prefetching, ""), 8 },
        { "Impostors", VIEW_SLOT(impostors, ""), 3 },
        { "stereo", {}, 12 },
        { "Texture Mapping", VIEW_SLOT(texture_mapping, ""), 13 },
        { "Normal Mapping", VIEW_SLOT(normal_mapping, ""), 6 },
        { "Shapefile Mapping", VIEW_SLOT(shape_mapping, ""), 11 },
        { "Shapefile Labels", VIEW_SLOT(shape_labels, ""), 5 },
        { "wireframe", {}, 15 },
        { "Nebel", VIEW_SLOT(fog, ""), 4 },
        { nullptr, {}, -1 },
        { "Bounding Boxes", VIEW_SLOT(bb, ""), 1 },
        { "Shape Bounding Boxes", VIEW_SLOT(shape_bb, ""), 22 },
        { "Cell Rendering", VIEW_SLOT(cell_rendering, ""), 2 },
        { "Collision Ellipsoid", VIEW_SLOT(toggleEllipsoid, ""), -2 },
        { nullptr, {}, -1 },
        { "LOD Meshes", VIEW_SLOT(toggleLODMeshes, ""), 17 },
        { "LOD Meshes Bounding Boxes", VIEW_SLOT(toggleLODMeshBBoxes, ""), 18 },
        { "LOD Meshes Textures", VIEW_SLOT(toggleLODMeshTextureMapping, ""), 19 },
        { "LOD Meshes Wireframe", VIEW_SLOT(toggleLODMeshWireframe, ""), 20 },
        { "View Dependent LOD Meshes", VIEW_SLOT(toggleViewDependentLODMeshes, ""), 21 },
    };
    return entries;
}

// Needs the file and view menus of connectActions(): it extends the first and borrows the stereo
// and wireframe actions of the second.
void MainWidget::createOptionsMenu(QMenuBar* bar)
{
    m_optionsMenu = makeMenu("menuOptions", "Optionen", this);
    bar->addMenu(m_optionsMenu);
    connect(m_optionsMenu, &QMenu::aboutToShow, this, &MainWidget::optionsMenuAboutToShow);
    if (QMenu* fileMenu = menu("menuFile")) {
        // This is the menu's signal, not that of one action: the view's slot is told of every
        // entry chosen in the file menu, "Beenden" included, and has to tell them apart by the
        // action passed. Where the view lacks the slot, nothing is connected and the menu works as
        // before.
        EngineViewLink::connect(fileMenu, &QMenu::triggered, m_engineWidget,
            VIEW_SLOT(toggleTerrainAction, "QAction*"));
        // Should the entry be missing, insertAction() with a null position appends, so the new
        // entries still reach the menu, at its end.
        QAction* quit = action("actionQuit");
        auto addFileEntry = [&](const char* name, const char* text, const auto& slot) {
            QAction* a = makeAction(name, false, false);
            setText(a, text);
            connectViewCommand(a, m_engineWidget, slot);
            fileMenu->insertAction(quit, a);
        };
        addFileEntry("actionLoadDataset", "Lade Datensatz", VIEW_SLOT(loadTerrainDataset, ""));
        addFileEntry("actionLoadShapefile", "Lade Shapefile", VIEW_SLOT(loadShapeFile, ""));
        addFileEntry("actionImportData", "Importiere Daten", VIEW_SLOT(importFile, ""));
    }
    QAction* screenshot = makeAction("actionHiResScreenshot", false, false);
    setText(screenshot, "Hi-Res Screenshot", false);
    connectViewCommand(screenshot, m_engineWidget, VIEW_SLOT(hiResScreenshot, ""));
    m_optionsMenu->addAction(screenshot);
    // The shortcut works through auto-repeat: holding the keys down runs the view's command again
    // and again. The key sequence itself goes through tr(), so a translation can change it.
    QAction* yaw = makeAction("actionSelectYaw", false, false);
    setText(yaw, "Rotate around midpoint (yaw)", false);
    yaw->setShortcut(QKeySequence(tr("Ctrl+Y")));
    yaw->setAutoRepeat(true);
    connectViewCommand(yaw, m_engineWidget, VIEW_SLOT(selectYaw, ""));
    m_optionsMenu->addAction(yaw);
    m_optionsMenu->addSeparator();

    for (const OptionEntry& entry : optionEntries()) {
        if (!entry.text) {
            m_optionsMenu->addSeparator();
            continue;
        }
        // Reuses the view menu's action instead of making a second one, which keeps one check mark
        // for both menus. If the entry is switched off there, addActionIfShown() applies the same
        // rule here. Any text other than "stereo" is taken for wireframe, so a third shared entry
        // needs its own case.
        if (!entry.slot.signature) {
            addActionIfShown(
                m_optionsMenu, action(qstrcmp(entry.text, "stereo") == 0 ? "actionStereo" : "actionWireframe"));
            continue;
        }
        // Checkable and connected to triggered: a click flips the mark and calls the view's slot,
        // and the next opening of the menu sets the mark from the view's actual state. The two
        // cannot drift apart for longer than that.
        QAction* a = makeAction(entry.text, true, false);
        setText(a, entry.text);
        connectViewCommand(a, m_engineWidget, entry.slot);
        m_optionsMenu->addAction(a);
    }
}

// Applies all language-dependent texts, the first time as well as after a change of language, so
// new texts belong here or in m_texts. Before the engine is ready it does nothing; it has to be
// called again once m_engineReady is set, or the menus stay without texts.
void MainWidget::retranslate()
{
    if (!m_engineReady)
        return;
    for (const Text& text : m_texts) {
        // translate() gives back the source itself when no translation is found, so German texts
        // appear without a translation file. The untranslated ones are read as UTF-8, like the
        // source literals.
        text.action->setText(
            text.translate ? QCoreApplication::translate("MainWidget", text.source) : QString::fromUtf8(text.source));
    }
    // The text follows the id in the data, not the loop position. Unused positions, whose id lies
    // outside the table, are skipped by the range check.
    for (QAction* a : m_languageActions) {
        const int id = a->data().toInt();
        if (id >= 0 && id < 6)
            a->setText(QCoreApplication::translate("MainWidget", languageTexts[id]));
    }

    // A label configured for the language takes precedence; the translated standard text stands in
    // when the key is missing or empty.
    TabContainerWidget* tabs = explorerTabWidget();
    QString placesLabel = localized("DISCOVER_PLACES_TAB_LABEL");
    if (placesLabel.isEmpty())
        placesLabel = QCoreApplication::translate("shp::SHPWidget", "Orte entdecken");
    tabs->setTabText(tabs->indexOf(m_placesPage), placesLabel);
    // Each tab that is there: its page and the context and source of its
    // label (marked for the translation files).
    struct TabLabel {
        QWidget* page;
        const char* context;
        const char* source;
    };
    const TabLabel labels[] = {
        { m_searchPage, "shp::SHPWidget", QT_TRANSLATE_NOOP("shp::SHPWidget", "Orte suchen") },
        { m_webSearch, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Urlaub suchen") },
        { m_benchmarkWidget, "QTabWidget", QT_TRANSLATE_NOOP("QTabWidget", "Benchmark") },
        { m_flightRecorder, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Rekorder") },
        { m_orthoImages, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Georeferenzierte Bilder") },
        { m_projectedPhotographs, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Projezierte Luftbilder") },
        { m_routingTab, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Routenplaner") },
        { m_statisticsTab, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Zvemmarin") },
        { m_spotFinder, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "SPOT Finder") },
        { m_iniGeneration, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Ini-Generierung") },
        { m_meshPlacer, "MainWidget", QT_TRANSLATE_NOOP("MainWidget", "Modell Platzierer") },
        { m_customerPois, "shp::SHPWidget", QT_TRANSLATE_NOOP("shp::SHPWidget", "Customer POIs") },
    };
    // A page may be null because its feature is off, or exist without being a tab at the moment,
    // for which indexOf() gives -1. Both cases are skipped, so the table can list every possible
    // tab.
    for (const TabLabel& label : labels) {
        const int index = label.page ? tabs->indexOf(label.page) : -1;
        if (index >= 0)
            tabs->setTabText(index, QCoreApplication::translate(label.context, label.source));
    }

    if (m_multiHtml && m_descriptionView) {
        const int legend = m_multiHtml->indexOf(m_descriptionView);
        if (legend >= 0)
            m_multiHtml->setTabText(legend, QCoreApplication::translate("MainWidget", "Legende"));
    }

    setWindowTitle(localized("WINDOW_TITLE", "TerrainRendering Engine"));
    retranslateHtmlWindows();
    // The texts of the live box and the advertisement come from the configuration, not from the
    // translation files, which is why they are set here and not through m_texts. Both lookups
    // allow for an entry that was not made.
    if (QAction* liveBox = action("actionLiveBox"))
        liveBox->setText(localized("LIVEBOX_CAPTION"));
    if (QAction* popUp = action("actionAdvertisement"))
        popUp->setText(localized("ADVERTISEMENT_BUTTON_TEXT"));
    if (m_advertisement)
        m_advertisement->setWindowTitle(localized("ADVERTISEMENT_WINDOW_TEXT"));
    // Looked at again on every change of language, because a page may be configured for one
    // language and not for another. The null check covers HELP/FAQ being off.
    if (QAction* faq = action("actionFAQ"))
        faq->setVisible(!localized("HELP_FAQ_PAGE").isEmpty());
    if (QAction* feedback = action("actionFeedback"))
        feedback->setVisible(!localized("HELP_FEEDBACK_PAGE").isEmpty());
}

// ---- slots ----

void MainWidget::SetUpdatesAvailable(bool available)
{
    m_updatesAvailable = available;
}

void MainWidget::showVersionUpdateInfoWindow()
{
    VersionUpdateWindow window(this, tr("Versions- und Updateinformation"));
    window.setVersionText(tr("3D Velmarok Viewer") + QLatin1Char(' ') + m_version);
    UpdateRecord waiting;
    // Either source is enough: the flag set during this run, or an update recorded in the stored
    // settings. The test of exists() comes first so that instance() is not asked for where there
    // is no store. The record found is not used further; only whether there is one counts.
    window.setUpdateAvailable(
        m_updatesAvailable
        || (UserSettingsStore::exists() && UserSettingsStore::instance().updateSettings().findInstallableUpdate(waiting)));
    // The dialog is modal and lives on the stack. Anything but acceptance ends here, and the
    // program goes on running.
    if (runDialog(window) != QDialog::Accepted)
        return;
    // The update checker asks once more (saying how the update came) and
    // starts the launcher, which replaces the running program.
    if (installDownloadedUpdate(this))
        QApplication::closeAllWindows();
}

void MainWidget::closeApplication()
{
    // Asks each window to close rather than quitting outright, so a window can still refuse, in
    // which case the program stays open.
    QApplication::closeAllWindows();
}

void MainWidget::changeCompassVisbility()
{
    // Reads the check mark instead of taking the signal's argument. A view without the slot leaves
    // the call without effect.
    EngineViewLink::invoke(m_engineWidget, "setCompassVisible", action("actionCompass")->isChecked());
}

// Asks for the change; the menu bar, toolbar and fly-to bar are not touched here but in
// getFullscreenChange(). If the view switches by itself, neither the window state nor the callback
// below is used.
void MainWidget::setFullscreen(bool full)
{
    if (EngineViewLink::invoke(m_engineWidget, "setFullScreen", full))
        return;
    // A view without a full-screen switch of its own: the whole window.
    if (full != isFullScreen()) {
        if (full)
            showFullScreen();
        else
            showNormal();
    }
    // Called even when the window was in the wanted state already, so whoever listens must cope
    // with hearing the same value twice. An empty callback is skipped.
    if (const auto& changed = SettingsCallbacks::instance().fullscreenChanged)
        changed(full);
}

// Follows a change that has taken place, whoever caused it. Correcting the check mark emits
// toggled and so calls setFullscreen() with the value already reached; when that leads back here
// the mark matches, and the round ends.
void MainWidget::getFullscreenChange(bool full)
{
    QAction* fullscreen = action("actionFullscreen");
    if (fullscreen->isChecked() != full)
        fullscreen->setChecked(full);
    menuBar()->setVisible(!full);
    // The fly-to bar while it has buttons, unless the kiosk layout's
    // location buttons stand for it.
    if (m_flashButtons && m_flashButtons->buttonCount() > 0 && !m_flashButtonsSuppressed)
        m_flashButtons->setVisible(!full);
    // The check mark of the toolbar is left alone in full screen, so it still holds the user's
    // choice on the way back. With the mark off, true or false for full makes no difference: the
    // toolbar stays hidden.
    m_toolBar->setVisible(action("actionToolbar")->isChecked() && !full);
}

void MainWidget::setExplorerPanelVisibility()
{
    // Follows the "actionExplorerBar" mark alone, whereas updateExplorerPanelVisibility() works
    // out the same panel's visibility from three other entries. The panel shows the result of
    // whichever ran last.
    m_explorerPanel->setVisible(action("actionExplorerBar")->isChecked());
}

void MainWidget::setToolbarVisibility(bool visible)
{
    m_toolBar->setVisible(visible);
}

void MainWidget::setStereoMode()
{
    EngineViewLink::invoke(m_engineWidget, "setStereo", action("actionStereo")->isChecked());
}

void MainWidget::setOSD()
{
    EngineViewLink::invoke(m_engineWidget, "setPositionDisplay", action("actionPositionDisplay")->isChecked());
}

// Called for the mode left as well as for the mode entered. Going from 3D to helicopter,
// set3DNavMode() arrives with an unchecked action and returns, and setHeliNavMode() passes on the
// name of mode 2. Without the check the old mode could be sent after the new one.
void MainWidget::setNavigationMode(QAction* modeAction, int type)
{
    if (!modeAction || !modeAction->isChecked())
        return;
    if (auto* view = qobject_cast<TerrainEngineWidget*>(m_engineWidget.data()))
        view->setNavigationMode(QString::fromStdString(getNavigationModeName(type)));
}

void MainWidget::set3DNavMode()
{
    setNavigationMode(m_modeActions[0], 0);
}

void MainWidget::set2DNavMode()
{
    setNavigationMode(m_modeActions[1], 1);
}

void MainWidget::setHeliNavMode()
{
    setNavigationMode(m_modeActions[2], 2);
}

void MainWidget::set3DMouseNavMode()
{
    setNavigationMode(m_modeActions[3], 3);
}

void MainWidget::setSkylineNavMode()
{
    setNavigationMode(m_modeActions[4], 4);
}

// Looked up by object name below the view on every call and not kept, so a controller that is
// replaced or gone leaves no stale pointer. The result is null without a view or without a
// controller, and callers have to test it.
QtCamController* MainWidget::cameraController() const
{
    return m_engineWidget ? m_engineWidget->findChild<QtCamController*>(QStringLiteral("camcontroller")) : nullptr;
}

void MainWidget::lookNorth()
{
    if (QtCamController* controller = cameraController())
        controller->lookNorth();
}

// Goes back to the start mode through its action, so the menu, the toolbar and the view change
// together; if that mode is checked already, nothing is emitted. The range check comes before the
// index, since the number comes from the configuration. The start camera is applied whether or not
// a mode was set.
void MainWidget::resetCamera()
{
    const int start = StartConfiguration::instance().startNavigationMode;
    if (start >= 0 && start <= 3 && m_modeActions[start])
        m_modeActions[start]->setChecked(true);
    if (QtCamController* controller = cameraController())
        controller->applyStartCamera();
}

// The address is read at the moment of the click and so fits the current language. While it is
// empty, retranslate() keeps the entry invisible; the FAQ page works the same way.
void MainWidget::openFeedbackPage()
{
    openExternalUrl(QUrl(localized("HELP_FEEDBACK_PAGE")), this);
}

void MainWidget::openFAQPage()
{
    openExternalUrl(QUrl(localized("HELP_FAQ_PAGE")), this);
}

namespace {

// The program's own copy of a page: the help and copyright pages ship with
// it, so a scene without its own still shows them.
QString ownPage(const QString& fileName)
{
    // Has to come before the test below: until the resource is registered, QFile finds none of its
    // pages.
    loadHelpPages();
    // The same resource has two spellings: QFile wants ":/pages/help.htm", a page to display is
    // named by the URL "qrc:/pages/help.htm". Putting "qrc" in front turns the first into the
    // second. An empty result means that the program has no such page.
    const QString resource = QStringLiteral(":/pages/") + fileName;
    return QFile::exists(resource) ? QStringLiteral("qrc") + resource : QString();
}

// The local page named by the language-specific value of the key; relative
// names lie below the base folder. A page the scene leaves out or that is
// not there is replaced by the program's own page of that name, if any.
QString configuredPage(const std::string& key, const char* defaultValue)
{
    const std::string name = ini_parameters::getLocalized(INIFile::instance(), IniParameter<std::string>(key, defaultValue));
    // Reached when the key is set to nothing or the default is empty, as for the mode
    // descriptions. Callers take the empty result to mean that there is no page to display.
    if (name.empty())
        return QString();
    const QUrl url(QString::fromStdString(name));
    // Compared with known schemes and not just tested for being present: a Windows path such as
    // "C:/pages/help.htm" parses with the scheme "c" and must go on to be treated as a local file.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return QString::fromStdString(name);
    const QString local = QString::fromStdString(getBaseRelativePath(name));
    // For "docs/help.htm", missing below the base folder, just the file name "help.htm" is looked
    // for among the program's own pages, giving "qrc:/pages/help.htm". If there is none either,
    // the local path is returned although no file is there, so a non-empty result does not promise
    // an existing page.
    if (!QFileInfo::exists(local)) {
        const QString own = ownPage(QFileInfo(local).fileName());
        if (!own.isEmpty())
            return own;
    }
    return local;
}

} // namespace

void MainWidget::retranslateHtmlWindows()
{
    // The windows are made when first needed, so either may be missing here; one that is open gets
    // its new title at once.
    if (m_helpWindow)
        m_helpWindow->setWindowTitle(localized("HELP_WINDOW_TEXT", "Hilfe"));
    if (m_impressumWindow)
        m_impressumWindow->setWindowTitle(QCoreApplication::translate("MainWidget", "Impressum"));
}

void MainWidget::showHelpDialog()
{
    // The manual and the navigation tips share one window. Clearing the flag stops
    // navigationModeChanged() from replacing the manual when the user changes the mode while
    // reading.
    m_navigationHelpShown = false;
    HtmlWindow* help = helpWindow();
    const QString page = configuredPage("HELP_HTMLPAGE", "help.htm");
    // Without a configured page the window is still shown, with whatever it held before.
    if (!page.isEmpty())
        help->htmlWidget()->displayPage(page);
    help->show();
    help->raise();
}

void MainWidget::showModeDescription(const std::string& mode)
{
    // For "NM_FLYTO" the page on display stays as it is, as it does for an empty name. The help
    // window is not made here; callers that want it shown call helpWindow() first.
    if (!m_helpWindow || mode.empty() || mode == "NM_FLYTO")
        return;
    // The mode's name is the section in the configuration, so each mode can name a
    // DESCRIPTION_FILE of its own. The default is empty, which leads to the fallback below when
    // the key is missing.
    QString page = configuredPage(mode + "/DESCRIPTION_FILE", "");
    // Without a page of the mode's own, the navigation part of the manual.
    if (page.isEmpty())
        page = ownPage(QStringLiteral("help.htm")) + QStringLiteral("#navigation");
    m_helpWindow->htmlWidget()->displayPage(page);
}

void MainWidget::showNavigationHelpDialog()
{
    // From here on navigationModeChanged() keeps the page in step with the mode, until
    // showHelpDialog() clears the flag.
    m_navigationHelpShown = true;
    HtmlWindow* help = helpWindow();
    std::string mode;
    // The controller knows the mode in force, including ones that have no menu entry. If there is
    // no controller, or it has no such property, the string is empty and the checked menu entry
    // decides instead.
    if (QObject* controller = cameraController())
        mode = controller->property("currentModeName").toString().toStdString();
    if (mode.empty()) {
        for (std::size_t i = 0; i < m_modeActions.size(); ++i)
            if (m_modeActions[i] && m_modeActions[i]->isChecked())
                mode = getNavigationModeName(static_cast<int>(i));
    }
    showModeDescription(mode);
    help->show();
    help->raise();
}

void MainWidget::navigationModeChanged(std::string mode)
{
    // Without this test every change of mode would overwrite the manual, or load pages for tips
    // that nobody has asked for.
    if (m_navigationHelpShown)
        showModeDescription(mode);
}

void MainWidget::showAboutDialog()
{
    HtmlWindow* impressum = impressumWindow();
    const QString page = configuredPage("COPYRIGHT_HTMLPAGE", "copyright.htm");
    if (!page.isEmpty())
        impressum->htmlWidget()->displayPage(page);
    impressum->show();
    impressum->raise();
}

// Works through the actions: each changed check mark emits toggled, and the connected slots do the
// actual work, so menus and view agree afterwards. A further state is reset by adding its object
// name and start value to the table.
void MainWidget::resetAllSettings()
{
    resetCamera();
    const StartConfiguration& start = StartConfiguration::instance();
    const std::pair<const char*, bool> states[] = {
        { "actionExplorerBar", start.explorerPanelShown },
        { "actionCompass", start.compassShown },
        { "actionFullscreen", start.fullScreen },
        { "actionStereo", start.stereoOn },
        { "actionPositionDisplay", start.osdShown },
        { "actionHeightProfile", start.explorerPart1Shown },
        { "actionDescription", start.explorerPart2Shown },
        { "actionCentreMarker", start.poiMarkerShown },
    };
    for (const auto& state : states) {
        QAction* a = action(state.first);
        // An entry may be missing, hence the null check; one that has its start value already is
        // left alone.
        if (a && a->isChecked() != state.second)
            a->setChecked(state.second);
    }
}

void MainWidget::showSettingsDialog()
{
    SettingDialog* dialog = settingDialog();
    if (!dialog)
        return;
    dialog->showSettings(true);
    // Passed on at every opening because the controller may have changed since the last one. It
    // can be null.
    dialog->setCamController(cameraController());
}

void MainWidget::setPoimarkerVisible(bool visible)
{
    EngineViewLink::invoke(m_engineWidget, "setPoiMarkerVisible", visible);
}

void MainWidget::crashApplication()
{
    // Handed to the crash handling as a memory-access fault would be.
    std::raise(SIGSEGV);
}

void MainWidget::throwUnhandledException()
{
    // Nothing here catches it: the exception is meant to leave the slot and reach the program's
    // outermost handling.
    throw std::runtime_error("Test Crash exception!");
}

void MainWidget::changeLanguage()
{
    // Qt updates the check mark before it emits triggered, so the group's checked action is the
    // one just chosen. Its data holds the language id, put there by createLanguageActions().
    QAction* checked = m_languageGroup->checkedAction();
    if (!checked)
        return;
    LanguageManagement::LanguageManager::instance().setLanguage(
        LanguageManagement::LanguageId(checked->data().toInt()));
}

void MainWidget::updateExplorerPanelVisibility()
{
    // An empty panel gives its room to the view: the lower areas count only
    // while they hold something to show.
    const bool lowerShown = m_bottomArea && !m_bottomArea->isHidden();
    // The lower area is tested with isHidden(), not isVisible(): a widget inside a hidden panel
    // counts as not visible, so the panel, once hidden, could not come back through its lower
    // area. Example: with places off and the height profile on, the panel shows if the lower area
    // is not hidden, and disappears if it is.
    m_explorerPanel->setVisible(action("actionPlaces")->isChecked()
        || ((action("actionHeightProfile")->isChecked() || action("actionDescription")->isChecked()) && lowerShown));
}

void MainWidget::heightProfileAutoHidden(bool visible)
{
    if (!m_bottomArea || !m_heightProfile)
        return;
    // The caller's wish alone is not enough: a user who has put the profile away does not get it
    // back automatically.
    const bool show = visible && m_heightProfile->visibilityPreference();
    m_bottomArea->setVisible(show);
    if (show)
        m_heightProfile->setVisible(true);
    // Has to come last, as it reads the hidden state of the lower area that was set just above.
    updateExplorerPanelVisibility();
}

void MainWidget::aboutToShowNavigationMenu()
{
    // "3D-Maus" only where the view has a free flight for a 3-D mouse.
    bool freeFlight = false;
    // freeFlight starts as false, so a view that cannot answer the question leaves the entry
    // disabled. Asked on each opening, since the answer may change while the program runs.
    if (m_modeActions[3])
        m_modeActions[3]->setEnabled(EngineViewLink::has(m_engineWidget, "setNavigationMode(QString)")
            && EngineViewLink::query(m_engineWidget, "hasFreeFlightMode", freeFlight) && freeFlight);
}

void MainWidget::aboutToShowDisplayMenu()
{
    // The window's own state is the starting value; a view that answers isFullScreenMode
    // overwrites it, and one that does not leaves it standing.
    bool full = isFullScreen();
    EngineViewLink::query(m_engineWidget, "isFullScreenMode", full);
    action("actionFullscreen")->setChecked(full);
    const std::pair<const char*, const char*> states[] = {
        { "actionControlPanel", "isControlPanelVisible" },
        { "actionLensFlares", "lensFlaresOn" },
        { "actionOverviewMap", "isMapVisible" },
        { "actionPositionDisplay", "positionDisplayOn" },
        { "actionCompass", "compassOn" },
    };
    // Brings the marks in line with the view, which can change these states without the menu.
    // Where the view gives no answer the mark is left as it is, instead of being cleared by the
    // false set above.
    for (const auto& state : states) {
        bool on = false;
        if (EngineViewLink::query(m_engineWidget, state.second, on))
            action(state.first)->setChecked(on);
    }
}

void MainWidget::optionsMenuAboutToShow()
{
    if (!m_optionsMenu)
        return;
    uint word = 0;
    // The result says whether word was really filled in. Without it, a view lacking the query
    // would seem to have all options off, since word starts at 0. The call is direct because the
    // value is needed at once.
    const bool haveWord = EngineViewLink::has(m_engineWidget, "renderOptions()")
        && QMetaObject::invokeMethod(
            m_engineWidget.data(), "renderOptions", Qt::DirectConnection, Q_RETURN_ARG(uint, word));
    bool ellipsoid = false;
    const bool haveEllipsoid = EngineViewLink::query(m_engineWidget, "ellipsoidShown", ellipsoid);
    // Signals are blocked while the marks are set, as a changed stereo mark would otherwise run
    // setStereoMode() just because the menu opened. The same list serves to unblock them at the
    // end, so no return may be added in between, or the entries would stay mute.
    const QList<QAction*> actions = m_optionsMenu->actions();
    for (QAction* a : actions)
        a->blockSignals(true);
    for (const OptionEntry& entry : optionEntries()) {
        if (!entry.text)
            continue;
        // A row with a slot is found by its text, which is its object name; the two borrowed rows
        // go by the names that the view menu gave them.
        QAction* a = entry.slot.signature ? action(entry.text)
                                : action(qstrcmp(entry.text, "stereo") == 0 ? "actionStereo" : "actionWireframe");
        if (!a)
            continue;
        a->setCheckable(true);
        // Example: a word of 0x90 has bits 7 and 4 set, so "Occlusion Culling" and "Nebel" are
        // checked, while "Impostors" with bit 3 is not. Rows whose state could not be read keep
        // their marks.
        if (entry.bit >= 0 && haveWord)
            a->setChecked((word >> entry.bit) & 1u);
        else if (entry.bit == -2 && haveEllipsoid)
            a->setChecked(ellipsoid);
    }
    bool full = isFullScreen();
    EngineViewLink::query(m_engineWidget, "isFullScreenMode", full);
    // This entry belongs to the view menu and is not among the blocked ones: if the mark was out
    // of date, toggled is emitted and setFullscreen() runs with the state already in force.
    action("actionFullscreen")->setChecked(full);
    for (QAction* a : actions)
        a->blockSignals(false);
}
