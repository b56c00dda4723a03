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
// registry's signals (emitted with the registry mutex held) only post a
// QPerformanceCounterEvent carrying the counter's name and flags, so the
// tree is changed on the GUI thread alone and never reads a counter that
// may have been destroyed since. Everything else runs on the GUI thread.

#include <QEvent>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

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
    static constexpr int kCounterAdded = 2024;
    static constexpr int kCounterRemoved = 2025;

    // A counter added (2024) or removed (2025). The counter pointer only
    // identifies it; what the view needs is captured when the event is made.
    class QPerformanceCounterEvent : public QEvent {
    public:
        QPerformanceCounterEvent(int type, const perf::PerformanceCounter* counter);
        const perf::PerformanceCounter* counter;
        std::string name;
        std::uint32_t flags;
    };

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
    void counterAddedListener(const perf::PerformanceCounter* const counter);
    void counterRemovedListener(const perf::PerformanceCounter* const counter);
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
};
