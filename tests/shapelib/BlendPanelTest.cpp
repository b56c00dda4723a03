// The texture-blending panel of the shape widget: the slider only with one
// channel, two fixed labels with two, choosers with more (a start index past
// the list picks the last channel), the description tab only with several
// channels; the slider moved with the keyboard drives the view's
// setTextureBlending and the view's blending_changed moves it back; the
// choosers announce the internal names of the pair they show. Bad input:
// a channel name the state does not know, a start value past 100.

#include "shapelib/SHPWidget.h"

#include "engine/render/BlendingState.h"
#include "shapelib/BlendLayerWidget.h"
#include "shapelib/SHPWidgetHost.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace blendpaneltest {
namespace {

// The view the panel serves: what its blending slots were given.
class BlendView : public QObject, public shp::SHPWidgetHost {
    Q_OBJECT
public:
    // The view is its own QObject, so the widget can reach the slots below through it; the height
    // and camera hooks answer with nothing, as the panel tests need neither.
    QObject* shapeHostObject() override { return this; }
    HeightQuery* shapeHostHeightQuery() override { return nullptr; }
    bool shapeHostHeightRange(const double[3], float&, float&) override { return false; }
    QObject* shapeHostCameraController() override { return nullptr; }
    void shapeHostRequestRedraw() override { }

    // Both lists grow in order of arrival: back() is the latest call, and an unchanged size proves
    // that no call was made.
    std::vector<int> values;
    std::vector<std::pair<std::string, std::string>> channels;

public Q_SLOTS:
    void setTextureBlending(int value) { values.push_back(value); }
    void setTextureBlendingChannels(std::string first, std::string second) { channels.emplace_back(first, second); }

Q_SIGNALS:
    // Nothing in this class emits it. A test does so itself to play a blend change that starts in
    // the view.
    void blending_changed(int value);
};

// The description controller as the main window's maker hands it back.
class DescriptionController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::vector<std::pair<std::string, std::string>> shown;
public Q_SLOTS:
    void channelChanged(std::string first, std::string second) { shown.emplace_back(first, second); }
};

// A maker of the description tab for one test.
class DescriptionScope {
public:
    // Swaps the process-wide maker for one that records, and keeps the old one for the destructor.
    // The lambda holds this, so the scope must stay alive, and at its address, while the maker is
    // installed.
    DescriptionScope()
    {
        shp::SHPWidgetParts& parts = shp::shapeWidgetParts();
        m_saved = parts.makeBlendingDescription;
        parts.makeBlendingDescription = [this](QTabWidget* tabs, std::shared_ptr<BlendingState>) -> QObject* {
            auto* view = new QWidget;
            tabs->addTab(view, QStringLiteral("Blending"));
            // The tab page owns the controller, so deleting the page deletes it too; the pointer
            // kept here is good only as long as that tab.
            controller = new DescriptionController(view);
            return controller;
        };
    }
    ~DescriptionScope() { shp::shapeWidgetParts().makeBlendingDescription = m_saved; }
    DescriptionController* controller = nullptr;

private:
    std::function<QObject*(QTabWidget*, std::shared_ptr<BlendingState>)> m_saved;
};

// The application comes before the fixture's widgets.
struct WithApplication {
    WithApplication() { testsupport::qtApplication(); }
};

// Base classes are constructed before members, so the application base is ready before the
// QTabWidget member, which needs one.
class BlendPanel : public testing::Test, private WithApplication {
protected:
    // The widget goes first, while the tabs, the maker and the settings it was built with still
    // exist. Reading an empty INIFile then clears the shared BlendingState, so one test's channels
    // don't reach the next.
    ~BlendPanel() override
    {
        widget.reset();
        INIFile none;
        BlendingState::instance()->readFromIni(none);
    }
    // Blending on with the channels (internal "c<i>", display "Kanal <i>").
    void channels(int count, int sourceStart = 0, int destinationStart = 1)
    {
        ini.set("TMAP_BLEND_ENABLE", "1");
        ini.set("AVAILABILITY/BLENDING_DESCRIPTION", "1");
        // Every group is erased first, because a shorter list may follow a longer one: going from
        // 4 channels to 3 would otherwise leave "c3" behind, and a start index past the end would
        // pick it.
        for (int i = 0; i < BlendingState::maxGroups; ++i) {
            ini.erase("TMAP_CHN_INT_NAME_" + std::to_string(i));
            ini.erase("TMAP_CHN_EXT_NAME_" + std::to_string(i));
        }
        for (int i = 0; i < count; ++i) {
            ini.set("TMAP_CHN_INT_NAME_" + std::to_string(i), "c" + std::to_string(i));
            ini.set("TMAP_CHN_EXT_NAME_" + std::to_string(i), "Kanal " + std::to_string(i));
        }
        ini.set("TMAP_BLEND_CHN_SRC_START", std::to_string(sourceStart));
        ini.set("TMAP_BLEND_CHN_DST_START", std::to_string(destinationStart));
        // The state takes in the keys only when it reads them, so this comes after all the set
        // calls and before make().
        BlendingState::instance()->readFromIni(INIFile::instance());
    }
    // Builds the panel from the state as it is now, so channels() has to run first. The fixture's
    // own tab widget is passed in, which is where the description tab lands.
    shp::SHPWidget& make()
    {
        widget = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, &tabs);
        return *widget;
    }
    // Counts at any depth below the blend frame, subclasses of T included. The frame must exist,
    // so check blendFrame() first.
    template <typename T> int count() const { return widget->blendFrame()->findChildren<T*>().size(); }

    // Members are destroyed in reverse order: widget, tabs, description, ini. The pages in tabs
    // thus go before the scope that made their controllers.
    configtest::IniScope ini;
    DescriptionScope description;
    QTabWidget tabs;
    std::unique_ptr<shp::SHPWidget> widget;
};

TEST_F(BlendPanel, NoPanelWithoutTheSwitch)
{
    // channels() is deliberately not called, so this test never sets TMAP_BLEND_ENABLE.
    make();
    EXPECT_EQ(widget->blendFrame(), nullptr);
    EXPECT_EQ(widget->blendSlider(), nullptr);
    EXPECT_EQ(widget->findChild<QSlider*>(QStringLiteral("texture_blend_slider")), nullptr);
}

TEST_F(BlendPanel, ChannelCountDecidesChoosersAndTab)
{
    // The counts are what the blend frame and the tab widget should hold; left and right are
    // compared only where a chooser exists, so the one-channel row leaves them empty.
    struct Case {
        int channels;
        int sourceStart, destinationStart;
        int labels, combos, tabs;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        { 1, 0, 1, 0, 0, 0, "", "" },
        { 2, 0, 1, 2, 0, 1, "Kanal 0", "Kanal 1" },
        { 4, 1, 2, 0, 2, 1, "Kanal 1", "Kanal 2" },
        // A start index past the list picks the last channel.
        { 3, 0, 7, 0, 2, 1, "Kanal 0", "Kanal 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // The tab widget outlives each panel, and pages from earlier rows would add up: the
        // 4-channel row would count 2 tabs instead of 1. Deleting a page also takes it out of the
        // tab widget, which ends the loop.
        while (tabs.count() > 0)
            delete tabs.widget(0);
        channels(c.channels, c.sourceStart, c.destinationStart);
        make();
        ASSERT_NE(widget->blendFrame(), nullptr);
        QSlider* slider = widget->findChild<QSlider*>(QStringLiteral("texture_blend_slider"));
        ASSERT_EQ(slider, widget->blendSlider());
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
        EXPECT_EQ(slider->pageStep(), 10);
        EXPECT_EQ(slider->tickInterval(), 10);
        EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
        EXPECT_EQ(widget->blendFrame()->maximumHeight(), 72);
        EXPECT_EQ(widget->blendFrame()->minimumHeight(), 48);
        EXPECT_EQ(count<QLabel>(), c.labels);
        EXPECT_EQ(count<QComboBox>(), c.combos);
        EXPECT_EQ(tabs.count(), c.tabs);
        shp::BlendLayerWidget* chooser = widget->blendLayerWidget();
        EXPECT_EQ(chooser != nullptr, c.channels > 1);
        if (chooser) {
            EXPECT_EQ(chooser->leftText().toStdString(), c.left);
            EXPECT_EQ(chooser->rightText().toStdString(), c.right);
            EXPECT_EQ(chooser->twoChannels(), c.channels == 2);
            EXPECT_EQ(tabs.tabText(0), QStringLiteral("Blending"));
        }
        // Without this, the next make() would construct the new panel while the old one is still
        // alive, since the assignment frees the old one last.
        widget.reset();
    }
}

TEST_F(BlendPanel, SliderAndViewFollowEachOther)
{
    channels(2);
    // Set after channels() but before make(), which is early enough: the slider starts at 30.
    ini.set("TMAP_BLEND_VALUE", "30");
    make();
    BlendView view;
    // This is the direction from view to panel; setEngineWidget below sets up the other one. The
    // view is a local and dies before the fixture's widget, and Qt then drops the connection.
    QObject::connect(&view, &BlendView::blending_changed, widget.get(), &shp::SHPWidget::textureBlendingChanged);
    widget->setEngineWidget(&view);
    // The view starts with the pair the labels show.
    ASSERT_EQ(view.channels.size(), 1u);
    EXPECT_EQ(view.channels[0], std::make_pair(std::string("c0"), std::string("c1")));
    ASSERT_NE(description.controller, nullptr);
    // The description tab must have been told the same pairs in the same order as the view, here
    // just the first one.
    EXPECT_EQ(description.controller->shown, view.channels);

    QSlider* slider = widget->blendSlider();
    EXPECT_EQ(slider->value(), 30);
    widget->show();
    slider->setFocus();
    // Real key presses take the path a user's would. Each moves the slider by one step, so 30
    // becomes 37.
    for (int i = 0; i < 7; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 37);
    ASSERT_FALSE(view.values.empty());
    EXPECT_EQ(view.values.back(), 37);

    // Remembered before the signal, which runs its slot at once in this thread. If the slider's
    // move to 60 were echoed to setTextureBlending, the list would be longer afterwards.
    const std::size_t calls = view.values.size();
    Q_EMIT view.blending_changed(60);
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(widget->shownBlendValue(), 60);
    EXPECT_EQ(view.values.size(), calls) << "the view's own change is not sent back";
}

TEST_F(BlendPanel, ChoosersAnnounceTheInternalNamesAndSetTheState)
{
    channels(3, 0, 1);
    make();
    BlendView view;
    widget->setEngineWidget(&view);
    widget->show();
    // With three channels the right side is a combo box; with two it would be a label and the cast
    // would give null.
    auto* right = qobject_cast<QComboBox*>(widget->blendLayerWidget()->right());
    ASSERT_NE(right, nullptr);
    right->setFocus();
    // Down moves the right chooser from index 1 to 2. The box shows "Kanal 2", while the view, the
    // state and the description all get "c2".
    QTest::keyClick(right, Qt::Key_Down);
    EXPECT_EQ(right->currentText(), QStringLiteral("Kanal 2"));
    ASSERT_FALSE(view.channels.empty());
    EXPECT_EQ(view.channels.back(), std::make_pair(std::string("c0"), std::string("c2")));
    EXPECT_EQ(BlendingState::instance()->currentDestinationName(), "c2");
    EXPECT_EQ(description.controller->shown.back(), view.channels.back());
}

TEST_F(BlendPanel, BadInputIsRefusedOrHeld)
{
    channels(3);
    // The value is read while the panel is built, so the capture surrounds make(): 250 is logged
    // and the slider is held at 100.
    ini.set("TMAP_BLEND_VALUE", "250");
    {
        testsupport::CapturedLog log(10);
        make();
        EXPECT_NE(log.take().find("TMAP_BLEND_VALUE 250"), std::string::npos);
    }
    EXPECT_EQ(widget->blendSlider()->value(), 100);

    BlendView view;
    widget->setEngineWidget(&view);
    // A copy taken after setEngineWidget, so it already contains the starting pair and any later
    // announcement makes the lists differ.
    const auto before = view.channels;
    const int source = BlendingState::instance()->currentSource;
    const int destination = BlendingState::instance()->currentDestination;
    {
        testsupport::CapturedLog log(10);
        // One known name beside an unknown one: the pair must be refused whole, with neither index
        // changed.
        widget->chooseChannels("c0", "unregistered");
        const std::string lines = log.take();
        EXPECT_NE(lines.find("invalid channel name 'unregistered'"), std::string::npos) << lines;
    }
    EXPECT_EQ(view.channels, before) << "nothing reaches the view";
    EXPECT_EQ(BlendingState::instance()->currentSource, source);
    EXPECT_EQ(BlendingState::instance()->currentDestination, destination);

    // A pair the state no longer knows (the configuration was read anew
    // behind the chooser's back) is refused as a whole.
    INIFile other;
    other.setString("TMAP_BLEND_ENABLE", "1");
    other.setString("TMAP_CHN_INT_NAME_0", "x0");
    other.setString("TMAP_CHN_EXT_NAME_0", "X");
    other.setString("TMAP_CHN_INT_NAME_1", "x1");
    other.setString("TMAP_CHN_EXT_NAME_1", "Y");
    // The state now knows x0 and x1, while the chooser was filled with c0 to c2.
    BlendingState::instance()->readFromIni(other);
    {
        testsupport::CapturedLog log(10);
        // Called directly, as if an entry had just been picked, so the chooser offers its outdated
        // names to the state.
        widget->blendLayerWidget()->currentIndexChanged();
        EXPECT_NE(log.take().find("refused"), std::string::npos);
    }
    EXPECT_EQ(view.channels, before);
    // 0 and 1 are the pair in force after the new read; the refusal must leave it alone.
    EXPECT_EQ(BlendingState::instance()->currentSource, 0);
    EXPECT_EQ(BlendingState::instance()->currentDestination, 1);
}

} // namespace
} // namespace blendpaneltest

#include "BlendPanelTest.moc"
