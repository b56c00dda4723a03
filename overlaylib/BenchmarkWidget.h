#pragma once
// The benchmark panel: every registered performance counter in a tree
// grouped by the components of its name ("Rendering/FPS" is the row FPS
// under the group Rendering). Column 0's check box switches the counter's
// value on the on-screen counter text (ShowValue), column 1's its history
// graph (ShowGraph); checking a group passes the state to its whole subtree.
// The check boxes below the tree show and hide the on-screen performance
// overlays.
//
// Threads: counters are registered and destroyed on any thread. The
// registry's signals (emitted with the registry mutex held) only note the
// counter's name and flags in the widget's list of changes (under a mutex
// of its own) and, for the first change of a batch, wake the GUI thread:
// from there by a posted event, from another thread through the widget's
// ThreadHandover. So the tree is changed on the GUI thread alone, in the
// order the counters came and went, when its loop comes round, and never
// reads a counter that may have been destroyed since. Everything else runs
// on the GUI thread.

#include "foundation/ThreadHandover.h"

#include <QEvent>
#include <QWidget>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace perf {
class PerformanceCounter;
}

class BenchmarkWidget : public QWidget {
    Q_OBJECT
public:
    enum RowType { CounterRow = 1, GroupRow = 2 };
    // The event the GUI thread posts to the widget when counters came or
    // went on it: the list of changes waits.
    static constexpr int kCountersChanged = 2024;

    BenchmarkWidget(QWidget* parent, const QString& objectName);
    ~BenchmarkWidget() override;

    QTreeWidget* tree() const { return m_tree; }
    QLabel* locationLabel() const { return m_locationLabel; }
    QCheckBox* timingCheckBox() const { return m_timingCheckBox; }
    QCheckBox* hideAllCheckBox() const { return m_hideAllCheckBox; }
    // The row of a path key ("/Rendering/FPS"), or null.
    QTreeWidgetItem* row(const std::string& key) const;

    // "/" followed by the components of the name ("/" and "\" separate,
    // empty components are dropped) joined with "/".
    static std::string pathKey(const std::string& counterName);

Q_SIGNALS:
    // The 3D view should repaint.
    void needsUpdate();

protected:
    bool event(QEvent* event) override;

protected Q_SLOTS:
    void performanceTreeViewItemChanged(QTreeWidgetItem* item, int column);
    void performanceTreeViewCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void timingGraphCheckBoxStateChanged(int state);
    void hideAllCheckBoxStateChanged(int state);

private:
    // A counter that came or went; what the view needs is noted when the
    // registry tells, while the counter still exists.
    struct CounterChange {
        bool added;
        std::string name;
        std::uint32_t flags;
    };

    void counterAddedListener(const perf::PerformanceCounter* const counter);
    void counterRemovedListener(const perf::PerformanceCounter* const counter);
    void noteChange(bool added, const perf::PerformanceCounter* counter);
    // On the GUI thread: applies the changes noted so far, in their order.
    void applyChanges();
    void addCounter(const std::string& name, std::uint32_t flags);
    void removeCounter(const std::string& name, std::uint32_t flags);
    QTreeWidgetItem* rowForPath(const std::string& name);
    // The name of the counter a counter row stands for.
    static std::string counterName(const QTreeWidgetItem* item);
    static void setOverlayVisible(const char* name, bool visible);

    QVBoxLayout* m_layout;
    QTreeWidget* m_tree;
    QLabel* m_locationLabel;
    QCheckBox* m_timingCheckBox;
    QCheckBox* m_hideAllCheckBox;
    std::map<std::string, QTreeWidgetItem*> m_pathIndex;

    const std::thread::id m_guiThread;
    // Made on the GUI thread, with the widget.
    ThreadHandover m_handover;
    // Changes not applied yet; not empty while a wake-up is on its way.
    std::mutex m_changesMutex;
    std::vector<CounterChange> m_changes;
};
