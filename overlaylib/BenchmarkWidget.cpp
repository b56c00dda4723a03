/*
 * Shows the registered performance counters as a checkable tree, built by splitting their names at
 * slashes, with one column to switch a counter's value and one for its graph. Counters may come
 * and go on other threads, so the listeners only append to a list under a mutex, and applyChanges
 * later replays that list on the tree in order. A path index shared by adding and removing maps
 * each normalised path to its row. Ticks travel the other way: a changed box is written to the
 * counter found by name and passed down to the rows below. Two further check boxes switch the
 * overlays that draw the counters.
 */
#include "overlaylib/BenchmarkWidget.h"

#include "foundation/PerformanceCounter.h"
#include "overlaylib/OverlayManager.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>
#include <vector>

namespace {

const char* const kUnknownLocation = "<b>Location:</b><br>unknown";
// The timing check box picks its overlay by index 0, so the timing name has to stay first; the
// hide-all box walks the whole array.
const char* const kOverlayNames[] = { "PerformanceCounter_Timing", "PerformanceCounter_Names",
    "PerformanceCounter_Values", "PerformanceCounter_Graphs" };
// The counter's own name on its row; group rows have none.
constexpr int kNameRole = Qt::UserRole + 1;

// Splits at both kinds of slash and drops empty components, so "/Render//Draw\" gives "Render" and
// "Draw". An empty name, or one made of slashes alone, gives an empty list.
std::vector<std::string> pathComponents(const std::string& name)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last component has no separator after it to push it out.
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

} // namespace

BenchmarkWidget::BenchmarkWidget(QWidget* parent, const QString& objectName)
    : QWidget(parent)
    , m_guiThread(std::this_thread::get_id())
{
    setObjectName(objectName);

    m_layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({ QStringLiteral("Counter"), QStringLiteral("History") });
    m_tree->setAlternatingRowColors(true);
    m_tree->header()->setVisible(true);
    m_tree->header()->setStretchLastSection(false);
    // The two sections share the tree's size hint 3 to 1: a hint of 256 gives 192 and 64.
    const int width = m_tree->sizeHint().width();
    m_tree->header()->resizeSection(0, static_cast<int>(width * 0.75));
    m_tree->header()->resizeSection(1, static_cast<int>(width * 0.25));

    m_locationLabel = new QLabel(QString::fromLatin1(kUnknownLocation), this);
    m_locationLabel->setWordWrap(true);
    m_timingCheckBox = new QCheckBox(QStringLiteral("Timing hierarchy graph"), this);
    m_timingCheckBox->setChecked(true);
    m_hideAllCheckBox = new QCheckBox(QStringLiteral("Hide all"), this);
    m_hideAllCheckBox->setChecked(true);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_layout->addWidget(m_tree);
    m_layout->addWidget(m_locationLabel);
    m_layout->addWidget(line);
    m_layout->addWidget(m_timingCheckBox);
    m_layout->addWidget(m_hideAllCheckBox);

    // Connected only after both boxes got their initial ticks, so building the widget doesn't run
    // the slots and leaves the overlays as they are.
    connect(m_tree, &QTreeWidget::itemChanged, this, &BenchmarkWidget::performanceTreeViewItemChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &BenchmarkWidget::performanceTreeViewCurrentItemChanged);
    connect(m_timingCheckBox, &QCheckBox::stateChanged, this, &BenchmarkWidget::timingGraphCheckBoxStateChanged);
    connect(m_hideAllCheckBox, &QCheckBox::stateChanged, this, &BenchmarkWidget::hideAllCheckBoxStateChanged);

    // Listen first, then fill: a counter registered in between arrives twice
    // (the second time it finds its row), one removed in between is removed
    // again by its noted change.
    {
        std::lock_guard<std::mutex> lock(perf::PerformanceCounter::registryMutex());
        perf::PerformanceCounter::counterAdded().connect(this, &BenchmarkWidget::counterAddedListener);
        perf::PerformanceCounter::counterRemoved().connect(this, &BenchmarkWidget::counterRemovedListener);
    }
    for (const perf::PerformanceCounter* counter : perf::PerformanceCounter::counters())
        addCounter(counter->name(), counter->flags());
}

BenchmarkWidget::~BenchmarkWidget()
{
    {
        // The listeners run with the registry mutex held, so once this block has been passed none
        // is still inside noteChange and none can start on this widget.
        std::lock_guard<std::mutex> lock(perf::PerformanceCounter::registryMutex());
        perf::PerformanceCounter::counterAdded().disconnect(this, &BenchmarkWidget::counterAddedListener);
        perf::PerformanceCounter::counterRemoved().disconnect(this, &BenchmarkWidget::counterRemovedListener);
    }
    // A wake-up still on its way is dropped with the widget (the posted
    // event with the object, the handed-over one with the handover).
    m_pathIndex.clear();
}

// Must build keys exactly as rowForPath does, or removeCounter would miss the row: "Render\Draw"
// and "Render/Draw" both become "/Render/Draw".
std::string BenchmarkWidget::pathKey(const std::string& counterName)
{
    std::string key;
    for (const std::string& part : pathComponents(counterName))
        key += "/" + part;
    return key;
}

// The index only points at rows; the tree owns them, so an entry has to go whenever its row is
// deleted.
QTreeWidgetItem* BenchmarkWidget::row(const std::string& key) const
{
    auto it = m_pathIndex.find(key);
    return it == m_pathIndex.end() ? nullptr : it->second;
}

void BenchmarkWidget::counterAddedListener(const perf::PerformanceCounter* const counter)
{
    noteChange(true, counter);
}

void BenchmarkWidget::counterRemovedListener(const perf::PerformanceCounter* const counter)
{
    // Called from the counter's destructor: its name and flags are still
    // there now, and nowhere once the change is applied.
    noteChange(false, counter);
}

void BenchmarkWidget::noteChange(bool added, const perf::PerformanceCounter* counter)
{
    // Registry mutex held, on any thread: only note the change and wake
    // the GUI thread for the first one of a batch.
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_changesMutex);
        // Tested before the push: a non-empty list means a wake-up is already due that will take
        // this change too.
        first = m_changes.empty();
        m_changes.push_back({ added, counter->name(), counter->flags() });
    }
    if (!first)
        return;
    // Even on the GUI thread the change is posted rather than applied here, which keeps tree work
    // out of the time the registry mutex is held.
    if (std::this_thread::get_id() == m_guiThread)
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(kCountersChanged)));
    else
        m_handover.post([this] { applyChanges(); });
}

void BenchmarkWidget::applyChanges()
{
    std::vector<CounterChange> changes;
    {
        std::lock_guard<std::mutex> lock(m_changesMutex);
        // Swapping empties the shared list, so the next change counts as first again and sends its
        // own wake-up. The lock is released before the rows are touched, so threads noting changes
        // don't wait for the tree.
        changes.swap(m_changes);
    }
    for (const CounterChange& change : changes) {
        if (change.added)
            addCounter(change.name, change.flags);
        else
            removeCounter(change.name, change.flags);
    }
}

bool BenchmarkWidget::event(QEvent* e)
{
    if (static_cast<int>(e->type()) == kCountersChanged) {
        applyChanges();
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

// Finds or makes the row for each step of the path and returns the last. "Render/Cells/Draw" on an
// empty tree makes groups "/Render" and "/Render/Cells" and a counter row below them; adding
// "Render/Cells/Sort" then makes one row only. A name without components returns null.
QTreeWidgetItem* BenchmarkWidget::rowForPath(const std::string& name)
{
    const std::vector<std::string> parts = pathComponents(name);
    QTreeWidgetItem* parent = nullptr;
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        key += "/" + parts[i];
        if (QTreeWidgetItem* existing = row(key)) {
            parent = existing;
            continue;
        }
        const bool last = i + 1 == parts.size();
        auto* item = new QTreeWidgetItem(last ? CounterRow : GroupRow);
        item->setText(0, QString::fromStdString(parts[i]));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // A new row takes over its parent's value tick, so one added under an unticked group
        // starts unticked; top-level rows start ticked.
        item->setCheckState(0, parent ? parent->checkState(0) : Qt::Checked);
        item->setCheckState(1, Qt::Unchecked);
        if (last)
            item->setData(0, kNameRole, QString::fromStdString(name));
        if (parent)
            parent->addChild(item);
        else
            m_tree->addTopLevelItem(item);
        m_pathIndex[key] = item;
        parent = item;
    }
    return parent;
}

void BenchmarkWidget::addCounter(const std::string& name, std::uint32_t flags)
{
    if (flags & perf::PerformanceCounter::Hidden)
        return;
    // With signals on, setting name or ticks would reach performanceTreeViewItemChanged, which
    // would write the ticks back to the counters and spread them to child rows. The former setting
    // is restored at the end, not simply switched off.
    const bool blocked = m_tree->blockSignals(true);
    if (QTreeWidgetItem* item = rowForPath(name)) {
        // Also when a group row of this name came first.
        item->setData(0, kNameRole, QString::fromStdString(name));
        QTreeWidgetItem* parent = item->parent();
        // The counter's own flags decide the ticks only below a ticked parent; otherwise the row
        // keeps what rowForPath or an earlier change gave it.
        if (parent && parent->checkState(0) == Qt::Checked) {
            item->setCheckState(0, (flags & perf::PerformanceCounter::ShowValue) ? Qt::Checked : Qt::Unchecked);
            item->setCheckState(1, (flags & perf::PerformanceCounter::ShowGraph) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_tree->blockSignals(blocked);
}

void BenchmarkWidget::removeCounter(const std::string& name, std::uint32_t flags)
{
    if (flags & perf::PerformanceCounter::Hidden)
        return;
    const bool blocked = m_tree->blockSignals(true);
    auto it = m_pathIndex.find(pathKey(name));
    if (it != m_pathIndex.end()) {
        QTreeWidgetItem* item = it->second;
        // Deleting a row with children would delete them as well and leave their index entries
        // dangling.
        if (item->childCount() == 0) {
            m_pathIndex.erase(it);
            delete item;
        } else {
            // Other counters live below this name: the row stays as their
            // group and stands for no counter until one of that name returns.
            item->setData(0, kNameRole, QVariant());
        }
    }
    m_tree->blockSignals(blocked);
}

std::string BenchmarkWidget::counterName(const QTreeWidgetItem* item)
{
    // The stored name comes first because a row's type is fixed when it is made: a group that
    // later became a counter is still a GroupRow. It also keeps the original spelling, backslashes
    // included, which the row texts have lost.
    const QVariant stored = item->data(0, kNameRole);
    if (stored.isValid())
        return stored.toString().toStdString();
    if (item->type() != CounterRow)
        return std::string();
    std::string name;
    // Walks from the row up to the root, putting each text in front: "Draw", "Cells/Draw",
    // "Render/Cells/Draw".
    for (const QTreeWidgetItem* i = item; i; i = i->parent())
        name = i->text(0).toStdString() + (name.empty() ? "" : "/" + name);
    return name;
}

void BenchmarkWidget::performanceTreeViewItemChanged(QTreeWidgetItem* item, int column)
{
    if (!item || (column != 0 && column != 1))
        return;
    const std::string name = counterName(item);
    if (!name.empty()) {
        // Rows hold names, not pointers, because a counter can be gone before its noted removal
        // reaches the tree; the lookup may then find nothing.
        if (perf::PerformanceCounter* counter = perf::PerformanceCounter::find(name)) {
            const bool checked = item->checkState(column) == Qt::Checked;
            if (column == 0)
                counter->setShowValue(checked);
            else
                counter->setShowGraph(checked);
        }
    }
    // A group passes its state on; each child's change comes back here and
    // spreads further down. A counter row that holds further counters (a
    // counter named like a group) does the same.
    const Qt::CheckState state = item->checkState(column);
    // The recursion ends at the leaves, as ticks are passed only downwards.
    for (int i = 0; i < item->childCount(); ++i)
        item->child(i)->setCheckState(column, state);
}

void BenchmarkWidget::performanceTreeViewCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // Stays in place when no row is current, the row is a group, the counter isn't found or its
    // location is empty.
    QString text = QString::fromLatin1(kUnknownLocation);
    const std::string name = current ? counterName(current) : std::string();
    if (!name.empty()) {
        if (const perf::PerformanceCounter* counter = perf::PerformanceCounter::find(name)) {
            if (!counter->location().empty())
                text = QStringLiteral("<b>Location:</b><br>") + QString::fromStdString(counter->location());
        }
    }
    m_locationLabel->setText(text);
}

void BenchmarkWidget::setOverlayVisible(const char* name, bool visible)
{
    // Invalidates the overlay when the flag changes.
    if (Overlay* overlay = OverlayManager::instance()->getOverlay(name))
        overlay->setVisible(visible);
}

void BenchmarkWidget::timingGraphCheckBoxStateChanged(int state)
{
    // Ticking this box while "Hide all" is ticked leaves the overlay hidden.
    setOverlayVisible(kOverlayNames[0], state == Qt::Checked && !m_hideAllCheckBox->isChecked());
    Q_EMIT needsUpdate();
}

void BenchmarkWidget::hideAllCheckBoxStateChanged(int state)
{
    const bool visible = state != Qt::Checked;
    for (const char* name : kOverlayNames)
        setOverlayVisible(name, visible);
    // Emitted on every change of the box, even if no overlay of these names was found.
    Q_EMIT needsUpdate();
}
