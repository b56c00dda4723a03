// The pop-up window of object pages: selections sent through the selection
// dispatcher (as the 3D view and the layer list send them), the sizes pages
// ask for, the pop-up mode, an empty selection, pages that forbid resizing,
// and the main window's View menu action and shape-widget signals.
#include "tests/ui/UiTestSupport.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPSelectionEventListener.h"
#include "shapelib/SHPWidget.h"
#include "terrain/ui/AdvertisementDialog.h"
#include "terrain/ui/MainWidget.h"

#include <QAction>
#include <QSplitter>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace popuptest {

// An object's attributes as a layer file would give them.
class PagePort : public shp::SHPObjectDefaultDataPort {
public:
    // Path of the page file, not its text. While it is empty, page 1 falls through to the base
    // class like the other pages.
    std::string popUp; // page 1
    // The object asks for a size only if both width and height are above zero, so -1 and 0 mean
    // the same.
    int width = -1;
    int height = -1;
    bool fixed = false;
    std::string getHtml(int page, bool* isDefault) const override
    {
        if (page == 1 && !popUp.empty()) {
            // A caller that does not care may pass null for isDefault, so it is tested before it
            // is written.
            if (isDefault)
                *isDefault = false;
            return popUp;
        }
        return SHPObjectDefaultDataPort::getHtml(page, isDefault);
    }
    // Returns false without touching *w and *h when no size is set, so a caller may read them only
    // after true.
    bool getPopupSize(int* w, int* h) const override
    {
        if (width <= 0 || height <= 0)
            return false;
        *w = width;
        *h = height;
        return true;
    }
    bool isPopupFixed() const override { return fixed; }
    shp::SHPObjectGeometryPort* getGeometryPort() const override { return nullptr; }
    long getFeatureId() const override { return 0; }
    shp::SHPShapefile* getShapefile() const override { return nullptr; }
};

// A shown object with a pop-up page file holding its name.
struct PageObject {
    // Declared before object, which is built with a pointer to it. Members are destroyed in
    // reverse order, so the object goes before its port. For the same reason a PageObject must not
    // be moved once made.
    PagePort port;
    std::unique_ptr<shp::SHPObject> object;
    PageObject(const QTemporaryDir& dir, const QString& name, int width, int height, bool fixed = false)
    {
        // An empty name gives an object without a page: no file is written and popUp stays empty,
        // while a size may still be set.
        if (!name.isEmpty()) {
            const QString path = dir.filePath(name + ".html");
            // The QFile closes at the end of this block, which flushes the page to disk before the
            // object can be selected.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral("<html><body><p>%1</p></body></html>").arg(name).toUtf8());
            port.popUp = path.toStdString();
        }
        port.width = width;
        port.height = height;
        port.fixed = fixed;
        object = std::make_unique<shp::SHPObject>(nullptr, &port);
        object->setVisible(true);
    }
    shp::SHPObject* get() const { return object.get(); }
};

// Sends the selection without naming a sender, then lets pending events run, so that the caller
// can check the window straight away.
void select(shp::SHPAbstractObject* object)
{
    shp::SHPSelectionEventDispatcher::instance().dispatch(object, nullptr, false);
    QApplication::processEvents();
}

struct PopUpFixture : testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<QWidget> owner;
    // Owned by owner as its Qt parent, so the pointer dangles once owner is reset.
    AdvertisementDialog* dialog = nullptr;

    void SetUp() override
    {
        // Written before the dialog is made, so that the mode is already on when the tests first
        // ask for it.
        uitest::freshConfiguration({ { "SHOW_ADVERTISEMENT", "true" } });
        owner = std::make_unique<QWidget>();
        dialog = new AdvertisementDialog(owner.get());
        // Differs from the page sizes used in the tests, so taking over a page's size always shows
        // as a change.
        dialog->resize(420, 260);
    }
    // Deletes the dialog along with its parent. It does no harm if the test has already reset
    // owner.
    void TearDown() override { owner.reset(); }
    QString text() const { return dialog->htmlWidget()->pageText().trimmed(); }
};

// The steps share one window and build on each other, so their order matters: the second page's
// 500 x 400 replaces 300 x 200, the third brings 300 x 200 back, and the fourth finds nothing left
// to restore. The third and fourth also cover both ways of having no size, -1 and 0.
TEST_F(PopUpFixture, PagesTakeTheirSizeAndAPageWithoutOneGoesBackOnce)
{
    ASSERT_TRUE(dialog->popupMode());
    EXPECT_FALSE(dialog->hintLabel()->isVisible());
    struct Step {
        const char* name;
        int width;
        int height;
        QSize expected;
    };
    const Step steps[] = {
        { "first", 300, 200, QSize(300, 200) },
        { "second", 500, 400, QSize(500, 400) },
        // The size the window had at the second page.
        { "third", -1, -1, QSize(300, 200) },
        // Given back once: the fourth leaves the size alone.
        { "fourth", 0, 0, QSize(300, 200) },
    };
    // Held by pointer, because each SHPObject knows its port by address and the vector moves its
    // elements when it grows. The earlier objects also stay alive while later ones are selected.
    std::vector<std::unique_ptr<PageObject>> objects;
    for (const Step& step : steps) {
        objects.push_back(std::make_unique<PageObject>(dir, step.name, step.width, step.height));
        select(objects.back()->get());
        EXPECT_TRUE(dialog->isVisible()) << step.name;
        EXPECT_EQ(dialog->size(), step.expected) << step.name;
        EXPECT_EQ(text(), QString::fromLatin1(step.name));
    }
    uitest::savePicture(dialog->grab().toImage(), "popup-page");
}

TEST_F(PopUpFixture, PopUpModeOffOrAnObjectWithoutPageHidesTheWindow)
{
    PageObject hut(dir, "hut", 300, 200);
    select(hut.get());
    ASSERT_TRUE(dialog->isVisible());

    // It has a size but no page, so it is the missing page that hides the window and not a missing
    // size.
    PageObject bare(dir, QString(), 300, 200);
    select(bare.get());
    EXPECT_FALSE(dialog->isVisible());

    select(hut.get());
    ASSERT_TRUE(dialog->isVisible());
    // The check follows the next selection, so the test does not settle whether switching the mode
    // off hides the window by itself.
    dialog->enablePopupMode(false);
    select(hut.get());
    EXPECT_FALSE(dialog->isVisible());
    // Nothing brings it back while the mode is off.
    select(hut.get());
    EXPECT_FALSE(dialog->isVisible());
}

// Null is not treated like an object without a page: that one hides the window, while null leaves
// it standing empty.
TEST_F(PopUpFixture, AnEmptySelectionClearsThePageAndKeepsTheWindow)
{
    PageObject hut(dir, "hut", 320, 210);
    select(hut.get());
    ASSERT_EQ(text(), QStringLiteral("hut"));
    // Holds position and size together, so a window that moved fails the test as well as one that
    // was resized.
    const QRect before = dialog->geometry();
    select(nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(text(), QString());
    EXPECT_EQ(dialog->geometry(), before);
}

TEST_F(PopUpFixture, AFixedPageCapsTheMaximumUntilTheNextPage)
{
    PageObject fixed(dir, "fixed", 300, 200, true);
    select(fixed.get());
    EXPECT_EQ(dialog->maximumSize(), QSize(300, 200));
    PageObject free(dir, "free", 500, 400);
    select(free.get());
    // QWIDGETSIZE_MAX is Qt's value for no limit. The cap has to go before the new size is set: Qt
    // holds a resize to the maximum, so 500 x 400 would otherwise end as 300 x 200.
    EXPECT_EQ(dialog->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(dialog->size(), QSize(500, 400));
}

TEST_F(PopUpFixture, ItHearsNoEventsOfItsOwnAndChecksOnlyOfActiveObjects)
{
    PageObject hut(dir, "hut", 300, 200);
    // Names the dialog itself as the sender, which must keep it from reacting to the selection.
    shp::SHPSelectionEventDispatcher::instance().dispatch(hut.get(), dialog, false);
    EXPECT_FALSE(dialog->isVisible());

    // With the last argument true, the outcome hangs on the object's active flag: the same
    // dispatch does nothing for an inactive object and opens the window for an active one.
    hut.object->setActive(false);
    shp::SHPSelectionEventDispatcher::instance().dispatch(hut.get(), nullptr, true);
    EXPECT_FALSE(dialog->isVisible());
    hut.object->setActive(true);
    shp::SHPSelectionEventDispatcher::instance().dispatch(hut.get(), nullptr, true);
    EXPECT_TRUE(dialog->isVisible());

    // Gone with the window: later selections reach nobody stale.
    owner.reset();
    // The macro notices only fatal test assertions. A call into the deleted dialog would show as a
    // crash or an address checker report.
    EXPECT_NO_FATAL_FAILURE(select(hut.get()));
}

TEST_F(PopUpFixture, AGivenPageIsShownAndOwned)
{
    PageObject hut(dir, "hut", 350, 250);
    // The page passes to the dialog, so the test never deletes it. Number 1 is the page that
    // PagePort answers from popUp, and the size comes from the same port.
    dialog->showPage(new shp::SHPObjectHtmlPage(hut.get(), 1, false));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->size(), QSize(350, 250));
    dialog->hideDescription();
    EXPECT_FALSE(dialog->isVisible());
    // A refused page is dropped without a leak (the address checker sees it).
    dialog->enablePopupMode(false);
    dialog->showPage(new shp::SHPObjectHtmlPage(hut.get(), 1, false));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PopUpFixture, AListenerLeavingDuringADispatchIsNotCalledAgain)
{
    // Each listener removes the other and then itself, so whichever is called first leaves neither
    // registered. The dispatcher therefore has to cope with its listeners changing in the middle
    // of a dispatch.
    struct Leaver : shp::SHPSelectionEventListener {
        int calls = 0;
        shp::SHPSelectionEventListener* other = nullptr;
        void objectSelected(shp::SHPAbstractObject*) override
        {
            ++calls;
            shp::SHPSelectionEventDispatcher::instance().removeListener(other);
            shp::SHPSelectionEventDispatcher::instance().removeListener(this);
        }
    };
    Leaver first, second;
    first.other = &second;
    second.other = &first;
    shp::SHPSelectionEventDispatcher::instance().addListener(&first, false);
    shp::SHPSelectionEventDispatcher::instance().addListener(&second, false);
    select(nullptr);
    // The sum is checked because the order of the calls does not matter: one listener gets 1 and
    // the other 0.
    EXPECT_EQ(first.calls + second.calls, 1);
    EXPECT_FALSE(shp::SHPSelectionEventDispatcher::instance().hasListener(&first));
    EXPECT_FALSE(shp::SHPSelectionEventDispatcher::instance().hasListener(&second));
}

TEST(PopUpWindow, TheMainWindowMakesItWithItsViewMenuAction)
{
    QTemporaryDir dir;
    for (bool wanted : { false, true }) {
        std::map<std::string, std::string> keys { { "ADVERTISEMENT_BUTTON_TEXT", "Pop-up Seiten" },
            { "ADVERTISEMENT_WINDOW_TEXT", "Angebot" }, { "ADVERTISEMENT_POSITION_X", "30" },
            { "ADVERTISEMENT_POSITION_Y", "40" }, { "ADVERTISEMENT_WIDTH", "333" },
            { "ADVERTISEMENT_HEIGHT", "222" } };
        // This key alone differs between the rounds. Without it, the six others create neither the
        // dialog nor the action.
        if (wanted)
            keys["ADVERTISMENT_DIALOG"] = "true";
        uitest::freshConfiguration(keys);
        // A static call, so what it clears outlives a single window. It is cleared before each
        // round's window is made, and again after the loop for later tests.
        HtmlWindow::resetFirstPlacement();
        auto window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1"));
        auto* container = new QWidget;
        container->setParent(window->mainSplitter());
        window->setupEngine(new QWidget, container);
        QAction* popUp = window->action("actionAdvertisement");
        if (!wanted) {
            EXPECT_EQ(window->advertisementDialog(), nullptr);
            EXPECT_EQ(popUp, nullptr);
            continue;
        }
        AdvertisementDialog* dialog = window->advertisementDialog();
        ASSERT_TRUE(dialog && popUp);
        EXPECT_TRUE(window->menu("menuView")->actions().contains(popUp));
        EXPECT_EQ(popUp->text(), QStringLiteral("Pop-up Seiten"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Angebot"));
        EXPECT_TRUE(popUp->isCheckable());
        // SHOW_ADVERTISEMENT is not among the keys here, so the mode starts off, unlike in the
        // fixture above.
        EXPECT_FALSE(popUp->isChecked());
        EXPECT_FALSE(dialog->popupMode());
        popUp->setChecked(true);
        EXPECT_TRUE(dialog->popupMode());

        // A pick in the 3D view (the shape widget's signals) and a selection
        // in the layer list.
        shp::SHPWidget& shapes = *window->shapeWidget();
        shp::SHPListView* list = shapes.listView();
        window->setShapeWidget(&shapes);
        PageObject hut(dir, "hut", 300, 200);
        Q_EMIT shapes.showPageRequested(new shp::SHPObjectHtmlPage(hut.get(), 1, false));
        EXPECT_TRUE(dialog->isVisible());
        // The page's own size wins over the configured 333 x 222.
        EXPECT_EQ(dialog->size(), QSize(300, 200));
        Q_EMIT shapes.noShapePicked();
        EXPECT_FALSE(dialog->isVisible());

        PageObject lift(dir, "lift", 260, 180);
        // The list is the item's parent and owns it, so it is not deleted here.
        new shp::SHPObjectItem(list, "Lift", lift.get());
        list->setCurrentItem(list->topLevelItem(0));
        QApplication::processEvents();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->htmlWidget()->pageText().trimmed(), QStringLiteral("lift"));
        uitest::savePicture(dialog->grab().toImage(), "popup-from-list");
        EXPECT_EQ(dialog->pos(), QPoint(30, 40));
        // The item and the shown page refer to lift, so the list is emptied and the window
        // destroyed before lift and hut leave scope at the end of the round.
        list->clear();
        window.reset();
    }
    HtmlWindow::resetFirstPlacement();
}

} // namespace popuptest
