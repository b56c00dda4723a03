#include "overlaylib/BenchmarkWidget.h"

#include "foundation/PerformanceCounter.h"
#include "overlaylib/OverlayManager.h"
#include "tests/QtTestApplication.h"
#include "tests/TestOutput.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using perf::PerformanceCounter;

constexpr std::uint32_t kRegistered = PerformanceCounter::Registered;
constexpr std::uint32_t kShowValue = PerformanceCounter::ShowValue;
constexpr std::uint32_t kShowGraph = PerformanceCounter::ShowGraph;

const char* const kOverlays[] = { "PerformanceCounter_Timing", "PerformanceCounter_Names", "PerformanceCounter_Values",
    "PerformanceCounter_Graphs" };

// Counters made for one test, deleted (and so unregistered) at its end.
class Counters {
public:
    PerformanceCounter* add(const std::string& name, std::uint32_t flags = 0, const std::string& location = "here")
    {
        auto* c = perf::getTypedCounter(name, 0, kRegistered | flags, "#", 0, location);
        EXPECT_NE(c, nullptr) << name;
        m_owned.emplace_back(c);
        return c;
    }
    void remove(PerformanceCounter* c)
    {
        for (auto it = m_owned.begin(); it != m_owned.end(); ++it)
            if (it->get() == c) {
                m_owned.erase(it);
                return;
            }
    }

private:
    std::vector<std::unique_ptr<PerformanceCounter>> m_owned;
};

// Records counterDisplayChanged.
struct DisplayChanges {
    DisplayChanges() { PerformanceCounter::counterDisplayChanged().connect(this, &DisplayChanges::on); }
    ~DisplayChanges() { PerformanceCounter::counterDisplayChanged().disconnect(this, &DisplayChanges::on); }
    void on(const PerformanceCounter* const c) { names.push_back(c->name()); }
    std::vector<std::string> names;
};

class BenchmarkView : public ::testing::Test {
protected:
    void SetUp() override { testsupport::qtApplication(); }
    void TearDown() override
    {
        m_widget.reset();
        m_counters = Counters();
        QCoreApplication::processEvents();
    }

    BenchmarkWidget& widget()
    {
        if (!m_widget)
            m_widget = std::make_unique<BenchmarkWidget>(nullptr, "benchmark");
        return *m_widget;
    }
    // The GUI thread's loop comes round: it takes what workers handed over
    // and the events posted on this thread.
    static void handleEvents()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    QTreeWidgetItem* row(const std::string& key) { return widget().row(key); }

    Counters m_counters;
    std::unique_ptr<BenchmarkWidget> m_widget;
};

TEST_F(BenchmarkView, BuildsItsWidgets)
{
    BenchmarkWidget& w = widget();
    EXPECT_EQ(w.objectName(), "benchmark");
    EXPECT_EQ(w.tree()->columnCount(), 2);
    EXPECT_EQ(w.tree()->headerItem()->text(0), "Counter");
    EXPECT_EQ(w.tree()->headerItem()->text(1), "History");
    EXPECT_EQ(w.locationLabel()->text(), "<b>Location:</b><br>unknown");
    EXPECT_TRUE(w.timingCheckBox()->isChecked());
    EXPECT_EQ(w.timingCheckBox()->text(), "Timing hierarchy graph");
    EXPECT_TRUE(w.hideAllCheckBox()->isChecked());
    EXPECT_EQ(BenchmarkWidget::pathKey("Rendering/FPS"), "/Rendering/FPS");
    EXPECT_EQ(BenchmarkWidget::pathKey("/a//b\\c/"), "/a/b/c");
}

TEST_F(BenchmarkView, CountersBecomeRowsGroupedByTheirPath)
{
    m_counters.add("Bv1/B/C");
    BenchmarkWidget& w = widget(); // the initial fill
    m_counters.add("Bv1/B/D", kShowValue);
    EXPECT_EQ(row("/Bv1/B/D"), nullptr); // not before the event is handled
    handleEvents();

    QTreeWidgetItem* a = row("/Bv1");
    QTreeWidgetItem* b = row("/Bv1/B");
    ASSERT_TRUE(a && b && row("/Bv1/B/C") && row("/Bv1/B/D"));
    EXPECT_EQ(a->type(), BenchmarkWidget::GroupRow);
    EXPECT_EQ(b->type(), BenchmarkWidget::GroupRow);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->childCount(), 2);
    EXPECT_EQ(row("/Bv1/B/C")->type(), BenchmarkWidget::CounterRow);
    EXPECT_EQ(row("/Bv1/B/C")->text(0), "C");
    EXPECT_EQ(row("/Bv1/B/C")->flags(), Qt::ItemFlags(0x31));
    // Under checked groups the rows show the counters' own switches.
    EXPECT_EQ(row("/Bv1/B/C")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(row("/Bv1/B/D")->checkState(0), Qt::Checked);
    EXPECT_EQ(row("/Bv1/B/D")->checkState(1), Qt::Unchecked);

    int topLevelBv1 = 0;
    for (int i = 0; i < w.tree()->topLevelItemCount(); ++i)
        topLevelBv1 += w.tree()->topLevelItem(i)->text(0) == "Bv1";
    EXPECT_EQ(topLevelBv1, 1);
    // "TimeStamp" is hidden and never listed.
    EXPECT_EQ(row("/TimeStamp"), nullptr);
    EXPECT_NE(PerformanceCounter::find("TimeStamp"), nullptr);
}

TEST_F(BenchmarkView, RowsUnderAnUncheckedGroupStartUnchecked)
{
    m_counters.add("Bv2/G/first", kShowValue | kShowGraph);
    widget();
    row("/Bv2/G")->setCheckState(0, Qt::Unchecked); // through the view: spreads down
    EXPECT_EQ(row("/Bv2/G/first")->checkState(0), Qt::Unchecked);
    m_counters.add("Bv2/G/second", kShowValue | kShowGraph);
    handleEvents();
    EXPECT_EQ(row("/Bv2/G/second")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(row("/Bv2/G/second")->checkState(1), Qt::Unchecked);
}

TEST_F(BenchmarkView, CheckBoxesSwitchTheCountersAndGroupsSpreadDown)
{
    PerformanceCounter* x = m_counters.add("Bv3/G/H/x", kShowGraph);
    PerformanceCounter* y = m_counters.add("Bv3/G/y", kShowGraph | kShowValue);
    PerformanceCounter* z = m_counters.add("Bv3/G/z");
    widget();
    row("/Bv3/G/H/x")->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(x->hasFlag(kShowValue));

    DisplayChanges changes;
    row("/Bv3/G")->setCheckState(1, Qt::Checked); // x and y already show graphs
    EXPECT_TRUE(z->hasFlag(kShowGraph));
    EXPECT_EQ(changes.names, std::vector<std::string> { "Bv3/G/z" });
    changes.names.clear();
    row("/Bv3/G")->setCheckState(1, Qt::Unchecked);
    EXPECT_FALSE(x->hasFlag(kShowGraph));
    EXPECT_FALSE(y->hasFlag(kShowGraph));
    EXPECT_FALSE(z->hasFlag(kShowGraph));
    EXPECT_EQ(changes.names.size(), 3u);
    EXPECT_TRUE(y->hasFlag(kShowValue)); // the other column stays
}

TEST_F(BenchmarkView, LocationOfTheCurrentCounter)
{
    m_counters.add("Bv4/c", 0, "Terrain.cpp(12): render");
    m_counters.add("Bv4/nowhere", 0, "");
    BenchmarkWidget& w = widget();
    w.tree()->setCurrentItem(row("/Bv4/c"));
    EXPECT_EQ(w.locationLabel()->text(), "<b>Location:</b><br>Terrain.cpp(12): render");
    w.tree()->setCurrentItem(row("/Bv4"));
    EXPECT_EQ(w.locationLabel()->text(), "<b>Location:</b><br>unknown");
    w.tree()->setCurrentItem(row("/Bv4/nowhere"));
    EXPECT_EQ(w.locationLabel()->text(), "<b>Location:</b><br>unknown");
}

TEST_F(BenchmarkView, RemovedCountersLoseTheirRowsAndComeBackFresh)
{
    PerformanceCounter* c = m_counters.add("Bv5/G/c", kShowValue);
    widget();
    QTreeWidgetItem* first = row("/Bv5/G/c");
    ASSERT_NE(first, nullptr);
    m_counters.remove(c);
    handleEvents();
    EXPECT_EQ(row("/Bv5/G/c"), nullptr);
    ASSERT_NE(row("/Bv5/G"), nullptr); // groups stay, even empty
    EXPECT_EQ(row("/Bv5/G")->childCount(), 0);

    m_counters.add("Bv5/G/c");
    handleEvents();
    ASSERT_NE(row("/Bv5/G/c"), nullptr);
    EXPECT_EQ(row("/Bv5/G/c")->checkState(0), Qt::Unchecked); // the new counter's state
    // A row whose counter is gone changes nothing and shows no location.
}

TEST_F(BenchmarkView, CountersDestroyedBeforeTheirEventsAreNeverTouched)
{
    widget();
    // Added and destroyed again before the GUI thread applies either change:
    // the noted changes carry what the view needs (ASan would see any read
    // of the destroyed counter).
    PerformanceCounter* gone = m_counters.add("Bv6/gone", kShowValue);
    m_counters.remove(gone);
    handleEvents();
    EXPECT_EQ(row("/Bv6/gone"), nullptr);

    // A row whose counter is destroyed while the row is still shown.
    PerformanceCounter* shown = m_counters.add("Bv6/shown");
    handleEvents();
    QTreeWidgetItem* item = row("/Bv6/shown");
    ASSERT_NE(item, nullptr);
    m_counters.remove(shown);
    item->setCheckState(0, Qt::Checked); // before the removal is handled: nothing to switch
    widget().tree()->setCurrentItem(item);
    EXPECT_EQ(widget().locationLabel()->text(), "<b>Location:</b><br>unknown");
    handleEvents();
    EXPECT_EQ(row("/Bv6/shown"), nullptr);
}

TEST_F(BenchmarkView, CountersFromWorkerThreadsArriveOnTheGuiThreadInOrder)
{
    widget();
    std::vector<PerformanceCounter*> made(4);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t, &made] {
            made[t] = perf::getTypedCounter("Bv7/worker " + std::to_string(t), 0, kRegistered, "#", 0, "w");
        });
    for (auto& w : workers)
        w.join();
    handleEvents();
    ASSERT_NE(row("/Bv7"), nullptr);
    EXPECT_EQ(row("/Bv7")->childCount(), 4);
    for (PerformanceCounter* c : made)
        delete c;
    handleEvents();
    EXPECT_EQ(row("/Bv7")->childCount(), 0);

    // Made on a worker and destroyed here before the GUI thread's loop came
    // round: its removal is applied after its addition.
    PerformanceCounter* brief = nullptr;
    std::thread([&brief] { brief = perf::getTypedCounter("Bv7/brief", 0, kRegistered, "#", 0, "w"); }).join();
    delete brief;
    handleEvents();
    EXPECT_EQ(row("/Bv7/brief"), nullptr);
}

class OverlaySwitches : public BenchmarkView {
protected:
    void SetUp() override
    {
        BenchmarkView::SetUp();
        OverlayManager* root = OverlayManager::instance();
        for (const char* name : kOverlays) {
            if (!root->getOverlay(name))
                new Overlay(root, name);
            root->getOverlay(name)->setVisible(true);
        }
        // A render clears the invalidation of the tree (plain overlays draw nothing).
        root->render(0, 0);
    }
    static bool visible(int i) { return OverlayManager::instance()->getOverlay(kOverlays[i])->isVisible(); }
};

TEST_F(OverlaySwitches, ConstructionLeavesTheOverlaysAlone)
{
    widget();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(visible(i));
    EXPECT_FALSE(OverlayManager::instance()->isInvalidated());
}

TEST_F(OverlaySwitches, HideAllAndTheTimingGraph)
{
    BenchmarkWidget& w = widget();
    int updates = 0;
    QObject::connect(&w, &BenchmarkWidget::needsUpdate, [&updates] { ++updates; });

    w.hideAllCheckBox()->setChecked(false);
    w.timingCheckBox()->setChecked(false);
    EXPECT_FALSE(visible(0));
    EXPECT_TRUE(visible(1));
    // Checking "Hide all" hides all four and unchecking it shows all four,
    // the timing graph included although its own box is unchecked.
    w.hideAllCheckBox()->setChecked(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(visible(i));
    EXPECT_TRUE(OverlayManager::instance()->isInvalidated());
    w.hideAllCheckBox()->setChecked(false);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(visible(i));
    // Checking the timing box while "Hide all" is checked keeps it hidden.
    w.hideAllCheckBox()->setChecked(true);
    w.timingCheckBox()->setChecked(true);
    EXPECT_FALSE(visible(0));
    EXPECT_EQ(updates, 6);
}

TEST_F(OverlaySwitches, MissingOverlaysAreSkipped)
{
    OverlayManager* root = OverlayManager::instance();
    root->removeChild(static_cast<unsigned>(root->indexOfChild(root->getOverlay(kOverlays[2]))));
    BenchmarkWidget& w = widget();
    int updates = 0;
    QObject::connect(&w, &BenchmarkWidget::needsUpdate, [&updates] { ++updates; });
    w.hideAllCheckBox()->setChecked(false);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(visible(3));
}

// A picture of the panel with a few live counters, for looking at; written
// into the test's working directory.
TEST_F(BenchmarkView, GrabsToAPicture)
{
    m_counters.add("Rendering/FPS", kShowValue | kShowGraph, "TerrainEngineWidget.cpp(410): paintGL");
    m_counters.add("Rendering/frame time", kShowValue);
    m_counters.add("Cache/hits per frame", kShowGraph);
    m_counters.add("Cache/misses per frame");
    m_counters.add("Quadtree/considered", kShowValue);
    m_counters.add("Quadtree/LOD/refined");
    BenchmarkWidget& w = widget();
    w.resize(360, 420);
    w.tree()->expandAll();
    w.tree()->setCurrentItem(row("/Rendering/FPS"));
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 360);
    EXPECT_TRUE(image.save(QString::fromStdString(testoutput::path("benchmark-view.png").string())));
}

} // namespace
