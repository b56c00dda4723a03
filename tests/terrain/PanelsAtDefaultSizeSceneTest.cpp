// The main window at 1280 x 800 as a new user meets it: the real program
// on the demo's relief with the services' scene (answered by the service
// fake on 127.0.0.1) and the image, photograph and scene-author panels
// switched on, in a child process of its own. Each tab of the explorer is
// reached by a real click on its tab and shown; every visible button of
// its page shows its whole text and lies inside the page. The height
// profile with its player, the tourism forms after a search, the INI
// tool's result box and the measuring window are looked at too. A picture
// of every page is kept (build/test-pictures/PanelsAtDefaultSize_*.png).

#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/MeasureWidget.h"
#include "terrain/analysis/VCRPanelWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/ApplicationStarter.h"
#include "terrain/shell/DidedezEzavazApplication.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/IniGenerationWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SearchRequestWidget.h"
#include "terrain/ui/SearchTab.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "shapelib/SHPListView.h"
#include "tests/OwnDisplay.h"
#include "tests/ServiceFakeProcess.h"
#include "tests/search/DemoServicesScene.h"
#include "tests/terrain/SceneStepDriver.h"
#include "tests/terrain/ShellScenario.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace panelsatdefaultsize {

using scenestep::Driver;
using scenestep::screenOf;
using shellscenario::check;
namespace fs = std::filesystem;

// The width a button's text needs to show whole: the text as drawn (a
// single '&' marks the shortcut), its icon, and the style's indicator or
// margins around it.
int neededWidth(const QAbstractButton* button)
{
    QString text = button->text();
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
    const QStyle* style = button->style();
    int width = button->fontMetrics().horizontalAdvance(text);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    if (qobject_cast<const QCheckBox*>(button))
        width += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    else if (qobject_cast<const QRadioButton*>(button))
        width += style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
    else
        width += style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
            + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return width;
}

// Every visible button below the page shows its whole text and lies
// across the page's width inside it (a page may scroll up and down).
void checkButtons(QWidget* page, const std::string& panel)
{
    int checked = 0;
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(page) || button->text().isEmpty())
            continue;
        ++checked;
        const std::string name = panel + ": \"" + button->text().toStdString() + "\"";
        check(neededWidth(button) <= button->width(),
            name + " shows its whole text: needs " + std::to_string(neededWidth(button)) + " px, has "
                + std::to_string(button->width()));
        const QPoint left = button->mapTo(page, QPoint(0, 0));
        check(left.x() >= 0 && left.x() + button->width() <= page->width(),
            name + " lies inside the page: x " + std::to_string(left.x()) + " to "
                + std::to_string(left.x() + button->width()) + " of " + std::to_string(page->width()));
    }
    (void)checked;
    // The page's layout has the room it needs: nothing lies over anything
    // (a page of tabs: the tab shown).
    QWidget* shown = page;
    if (auto* pages = qobject_cast<QTabWidget*>(page); pages && pages->currentWidget())
        shown = pages->currentWidget();
    check(shown->height() >= shown->minimumSizeHint().height(),
        panel + ": the page has the height its layout needs: " + std::to_string(shown->height()) + " of "
            + std::to_string(shown->minimumSizeHint().height()));
    // The page's own tab bars show every tab, its text whole.
    for (QTabBar* bar : page->findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(page))
            continue;
        const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
            || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
        for (int i = 0; i < bar->count(); ++i) {
            const QRect rect = bar->tabRect(i);
            const std::string name = panel + ": tab \"" + bar->tabText(i).toStdString() + "\"";
            check(bar->rect().contains(rect), name + " is shown without scrolling");
            int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            for (QWidget* button : { bar->tabButton(i, QTabBar::LeftSide), bar->tabButton(i, QTabBar::RightSide) })
                if (button && button->isVisibleTo(bar))
                    needed += vertical ? button->height() : button->width();
            const int length = vertical ? rect.height() : rect.width();
            check(needed <= length,
                name + " shows its whole text: needs " + std::to_string(needed) + " px, has " + std::to_string(length));
        }
    }
}

TabWidget* explorerTabs(Driver& d) { return dynamic_cast<TabWidget*>(d.window().explorerTabWidget()); }

// A real click on the tab of the page, or, where the bar cannot show it,
// on its entry in the menu of the button beside the tabs: every tab is
// reached without scrolling the bar. False when neither shows it.
bool clickTab(Driver& d, QWidget* page)
{
    TabWidget* tabs = explorerTabs(d);
    if (!tabs)
        return false;
    QTabBar* bar = tabs->tabWidget()->tabBar();
    const int index = tabs->indexOf(page);
    const QRect rect = bar->tabRect(index);
    if (index >= 0 && bar->rect().contains(rect)) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, rect.center());
        return tabs->currentIndex() == index;
    }
    QToolButton* list = tabs->tabListButton();
    if (!list || !list->isVisible())
        return false;
    const QString caption = tabs->tabText(index);
    bool chosen = false;
    QTimer::singleShot(200, [&chosen, caption] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                chosen = true;
                return;
            }
        menu->close();
    });
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rect().center());
    return chosen && tabs->currentIndex() == index;
}

// A click on a button as a user makes it.
void clickButton(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Extra looks at some pages, by their object names.
struct PageCheck {
    const char* objectName;
    std::function<void(Driver&, QWidget*)> check;
};

void checkIniGeneration(Driver&, QWidget* page)
{
    auto* result = page->findChild<QPlainTextEdit*>();
    const int lines = result ? result->viewport()->height() / result->fontMetrics().lineSpacing() : 0;
    check(lines >= 8, "the INI tool's result box shows at least 8 lines: " + std::to_string(lines));
}

// After a search in each of its forms, the tourism forms' date fields keep
// the height their text needs.
void checkTourismForms(Driver&, QWidget* page)
{
    auto* tab = qobject_cast<SearchTab*>(page);
    check(tab != nullptr, "Urlaub suchen is the tourism search");
    if (!tab)
        return;
    for (QDateEdit* date : tab->findChildren<QDateEdit*>()) {
        if (!date->isVisibleTo(page))
            continue;
        check(date->height() >= date->minimumSizeHint().height(),
            "a date field keeps its height: " + std::to_string(date->height()) + " of "
                + std::to_string(date->minimumSizeHint().height()));
    }
}

[[noreturn]] void panelsScenario()
{
    // The demo's answers, copied: the fake writes its counts beside them.
    const std::string root = (testoutput::path("shell-scenarios") / "panelsatdefaultsize").string();
    const std::string answers = root + "-answers";
    fs::remove_all(answers);
    fs::copy(std::string(VELMAROK_DEMO_DIR) + "/services", answers, fs::copy_options::recursive);
    QProcess fake;
    fake.start(VELMAROK_SERVICEFAKE, { "--answers", QString::fromStdString(answers) });
    const int port = servicefaketest::listeningPort(fake);
    check(port > 0, "the service fake starts");
    const std::string work = demoscene::prepareWork("panelsatdefaultsize", 1280, 800);
    check(shellscenario::runTool(VELMAROK_MAKEDECOR, { QString::fromStdString(work + "/images") }), "makedecor");
    demoscene::writeServicesScene(work, port,
        "\nAVAILABILITY/ORTHO_PROJECTED_TEXTURES = 1\nAVAILABILITY/PROJECTED_TEXTURES = 1\n"
        "AVAILABILITY/INI_GENERATION_FUNCTION = 1\n");
    fs::current_path(work);
    if (std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    qAddPreRoutine([] {
        new Driver([](Driver& d) {
            d.add("the window at its default size", [&d] {
                check(d.window().width() == 1280 && d.window().height() == 800,
                    "the window is 1280 x 800: " + std::to_string(d.window().width()) + " x "
                        + std::to_string(d.window().height()));
                testsupport::savePicture(screenOf(&d.window()), "PanelsAtDefaultSize_window");
            });
            static const std::vector<PageCheck> extra = {
                { "iniGeneration", checkIniGeneration },
                { "webSearch", checkTourismForms },
            };
            TabWidget* tabs = explorerTabs(d);
            check(tabs != nullptr, "the explorer shows its pages as tabs");
            const int count = tabs ? tabs->count() : 0;
            check(count >= 10, "the scene has its panels: " + std::to_string(count) + " tabs");
            for (int i = 0; i < count; ++i) {
                QWidget* page = tabs->page(i);
                const std::string caption = tabs->tabText(i).toStdString();
                d.add("tab " + caption, [&d, page, caption] {
                    check(clickTab(d, page), "a click on its tab shows \"" + caption + "\"");
                });
                if (page->objectName() == QLatin1String("webSearch")) {
                    // A search in every form, answered by the fake.
                    d.addUntil("searches in " + caption, [page] {
                        auto* tab = qobject_cast<SearchTab*>(page);
                        if (!tab)
                            return true;
                        for (int form = 0; form < SearchTab::kForms; ++form) {
                            tab->formTabs()->setCurrentIndex(form);
                            for (QPushButton* button : tab->form(form)->findChildren<QPushButton*>())
                                if (button->text() == QStringLiteral("Suchen") && button->isVisible())
                                    clickButton(button);
                        }
                        return true;
                    });
                    d.addUntil("results of " + caption, [page] {
                        auto* tab = qobject_cast<SearchTab*>(page);
                        if (!tab)
                            return true;
                        for (int form = 0; form < SearchTab::kForms; ++form)
                            if (tab->currentThread(form))
                                return false;
                        tab->formTabs()->setCurrentIndex(0);
                        return true;
                    });
                }
                d.add("buttons of " + caption, [&d, page, caption] {
                    checkButtons(page, caption);
                    for (const PageCheck& more : extra)
                        if (page->objectName() == QLatin1String(more.objectName))
                            more.check(d, page);
                    testsupport::savePicture(screenOf(&d.window()),
                        QStringLiteral("PanelsAtDefaultSize_tab_%1").arg(page->objectName()));
                });
            }
            // The height profile of the descent with its player below the
            // view: a click on its entry in the layer tree.
            d.add("the descent clicked in the list", [&d] {
                auto* list = d.window().findChild<shp::SHPListView*>("shapeList");
                shp::SHPListItem* route = list ? list->findItem("talabfahrt") : nullptr;
                check(route != nullptr, "the name search finds the descent");
                if (!route)
                    return;
                TabContainerWidget* tabs = d.window().explorerTabWidget();
                tabs->setCurrentIndex(tabs->indexOf(d.window().findChild<QWidget*>("places")));
                list->expandAll();
                list->scrollToItem(route);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(route).center());
            });
            d.addUntil("the profile and its player", [&d] {
                HeightProfileWidget* profile = d.window().heightProfilePanel();
                if (!d.view().heightProfileModel().currentProfile() || !profile || !profile->isVisible()
                    || profile->width() <= 100)
                    return false;
                QWidget* area = profile->parentWidget();
                testsupport::savePicture(screenOf(&d.window()), "PanelsAtDefaultSize_profile");
                checkButtons(area, "the profile's area");
                check(profile->width() >= 400,
                    "the profile chart is at least 400 px wide: " + std::to_string(profile->width()));
                return true;
            });
            // Messen: the measuring window leaves the middle of the view free.
            d.add("Messen", [&d] {
                QAction* measure = nullptr;
                for (QAction* action : d.window().findChildren<QAction*>())
                    if (action->objectName() == QStringLiteral("actionMeasure"))
                        measure = action;
                check(measure && measure->isEnabled(), "the view menu offers Messen");
                if (measure)
                    measure->trigger();
            });
            d.addUntil("the measuring window", [&d] {
                auto* measuring = d.window().findChild<MeasureWidget*>(QStringLiteral("messen"));
                if (!measuring || !measuring->isVisible())
                    return false;
                const QRect frame = measuring->frameGeometry();
                const QPoint middle = d.view().mapToGlobal(d.view().rect().center());
                check(!frame.contains(middle),
                    "the measuring window leaves the view's middle free: window at " + std::to_string(frame.x()) + ","
                        + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " x "
                        + std::to_string(frame.height()));
                checkButtons(measuring, "Messen");
                testsupport::savePicture(screenOf(&d.window()), "PanelsAtDefaultSize_measuring");
                measuring->close();
                return true;
            });
        });
    });
    auto [argc, argv] = shellscenario::commandLine({ "demo-services.tq3d" });
    const int result = startApplication(argc, argv);
    shellscenario::checkEqual(std::to_string(result), "0", "exit code after the main window was closed");
    fake.kill();
    fake.waitForFinished(5000);
    shellscenario::finish();
}

class PanelsAtDefaultSize : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    testsupport::OwnDisplay m_display;
};

TEST_F(PanelsAtDefaultSize, EveryTabIsReachedByAClickAndShowsItsButtonsWholeInsideItsPage)
{
    EXPECT_EXIT(panelsScenario(), ::testing::ExitedWithCode(0), "");
}

} // namespace panelsatdefaultsize
