// What the "Properties" page costs on a large configuration: building the
// tree for 10 000 keys (100 sections of 100 keys, every tenth key a list of
// three values) and one toggle of "Show bound properties only" (one key in a
// hundred bound), against a bare QTreeWidget filled with the same texts in
// the same shape, in the same run. The ratio is what the item index, the
// path splitting and the set lookups add to the toolkit's own work.
//
// Runs without a display (offscreen platform when none is set).

#include "bench/RatioReporter.h"
#include "config/Property.h"
#include "config/PropertySet.h"
#include "terrain/ui/PropertyWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSections = 100;
constexpr int kKeysPerSection = 100;

QApplication* benchApplication()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// A property that only holds a text: enough to count as a binding.
class HeldText : public props::ReadWriteProperty {
public:
    const char* name() const override { return "held"; }
    const std::type_info& typeInfo() const override { return typeid(std::string); }
    const char* typeName() const override { return typeid(std::string).name(); }
    std::string get() const override { return text; }
    void set(const std::string& value) override { text = value; }
    std::string text;
};

struct LargeSet {
    props::PropertySet set { "BENCH", false };
    std::vector<std::unique_ptr<HeldText>> held;
    LargeSet()
    {
        for (int s = 0; s < kSections; ++s)
            for (int k = 0; k < kKeysPerSection; ++k) {
                const std::string key = "SECTION_" + std::to_string(s) + "/KEY_" + std::to_string(k);
                if (k % 10 == 0)
                    set.setValues(key, { "1", "2", "3" });
                else
                    set.setValue(key, "value " + std::to_string(k));
                if (k == 0) {
                    held.push_back(std::make_unique<HeldText>());
                    set.entry(key)->bind(held.back().get(), false);
                }
            }
    }
};

LargeSet& largeSet()
{
    static LargeSet* made = new LargeSet;
    return *made;
}

void BM_PropertyTree_Widget(benchmark::State& state)
{
    benchApplication();
    LargeSet& large = largeSet();
    for (auto _ : state) {
        PropertyWidget widget;
        widget.addPropertySet(&large.set);
        widget.boundOnlyBox()->setChecked(true);
        benchmark::DoNotOptimize(widget.tree()->topLevelItemCount());
    }
}

// The same items and texts straight into a sorted tree, and the same
// rebuild of the bound hundred.
void BM_PropertyTree_Baseline(benchmark::State& state)
{
    benchApplication();
    LargeSet& large = largeSet();
    for (auto _ : state) {
        QTreeWidget tree;
        tree.setColumnCount(2);
        tree.sortByColumn(0, Qt::AscendingOrder);
        const auto fill = [&tree, &large](bool boundOnly) {
            tree.setSortingEnabled(false);
            auto* top = new QTreeWidgetItem(&tree, QStringList { "BENCH" });
            QTreeWidgetItem* section = nullptr;
            QString sectionName;
            for (const props::PropertySetEntry* entry : large.set.entries()) {
                if (boundOnly && entry->bindings.empty())
                    continue;
                const QString key = QString::fromStdString(entry->fullKey());
                const int slash = key.indexOf('/');
                if (!section || key.leftRef(slash) != sectionName) {
                    sectionName = key.left(slash);
                    section = new QTreeWidgetItem(top, QStringList { sectionName });
                }
                auto* item = new QTreeWidgetItem(section, QStringList { key.mid(slash + 1) });
                if (entry->values.size() == 1)
                    item->setText(1, QString::fromStdString(entry->values[0]));
                else
                    for (std::size_t i = 0; i < entry->values.size(); ++i)
                        new QTreeWidgetItem(item,
                            QStringList { QStringLiteral("[%1]").arg(i), QString::fromStdString(entry->values[i]) });
            }
            top->setExpanded(true);
            tree.setSortingEnabled(true);
        };
        fill(false);
        tree.clear();
        fill(true);
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
}

BENCHMARK(BM_PropertyTree_Widget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyTree_Baseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Widget")));
}
