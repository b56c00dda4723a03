// One keystroke in the place search over 10^5 names of two or three words:
// the candidates for the typed prefix from the name index (a byte-wise
// prefix tree), and the whole update of the result list (candidates, their
// categories, the rows, sorting), each against a prefix scan of a sorted
// vector of the same keys (lower_bound, then every key that begins with
// the prefix; the baseline). The argument is the prefix's length in bytes,
// taken from one of the names.

#include "OffscreenApplication.h"
#include "RatioReporter.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPSearchWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardItemModel>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kNames = 100000;

struct Data {
    shp::SHPListView tree;
    std::unique_ptr<shp::SHPSearchWidget> search;
    std::vector<QTreeWidgetItem*> items;
    // (key, entry) sorted by key: the baseline's index.
    std::vector<std::pair<QByteArray, QTreeWidgetItem*>> sorted;
    QByteArray probe;

    Data()
    {
        static const char* const syllables[] = { "al", "berg", "hü", "tte", "see", "post", "st", "an", "ton", "gra",
            "t", "wald", "ho", "tel", "ka", "pel", "le", "sch", "uss", "brü", "cke", "tal", "alm", "kopf" };
        std::mt19937 random(7);
        std::uniform_int_distribution<int> syllable(0, int(std::size(syllables)) - 1);
        std::uniform_int_distribution<int> length(2, 4);
        auto word = [&] {
            std::string w;
            for (int n = length(random); n > 0; --n)
                w += syllables[syllable(random)];
            w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
            return w;
        };
        tree.setSortingEnabled(false);
        search = std::make_unique<shp::SHPSearchWidget>(&tree);
        for (int i = 0; i < kNames; ++i) {
            std::string name = word() + " " + word();
            if (i % 3 == 0)
                name += " " + word();
            auto* item = new shp::SHPObjectItem(&tree, QString::fromUtf8(name.c_str()), nullptr);
            items.push_back(item);
            for (const QByteArray& key : shp::SHPSearchIndex::indexKeys(item->text(0)))
                sorted.emplace_back(key, item);
        }
        std::sort(sorted.begin(), sorted.end());
        probe = items[12345]->text(0).toLower().toUtf8();
    }
};

Data& data()
{
    bench::offscreenApplication();
    static Data d;
    return d;
}

std::vector<QTreeWidgetItem*> scanSorted(const Data& d, const QByteArray& prefix)
{
    std::vector<QTreeWidgetItem*> found;
    auto at = std::lower_bound(d.sorted.begin(), d.sorted.end(), prefix,
        [](const std::pair<QByteArray, QTreeWidgetItem*>& entry, const QByteArray& key) { return entry.first < key; });
    for (; at != d.sorted.end() && at->first.startsWith(prefix); ++at)
        found.push_back(at->second);
    return found;
}

void BM_Keystroke_Baseline(benchmark::State& state)
{
    Data& d = data();
    const QByteArray prefix = d.probe.left(int(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<QTreeWidgetItem*> found = scanSorted(d, prefix);
        count = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["candidates"] = double(count);
}

void BM_Keystroke_Index(benchmark::State& state)
{
    Data& d = data();
    const QByteArray prefix = d.probe.left(int(state.range(0)));
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<QTreeWidgetItem*> found = d.search->index().lookup(prefix);
        count = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["candidates"] = double(count);
}

void BM_Keystroke_Update(benchmark::State& state)
{
    Data& d = data();
    const QString typed = QString::fromUtf8(d.probe.left(int(state.range(0))));
    for (auto _ : state) {
        d.search->updateSearchResults(typed);
        benchmark::DoNotOptimize(d.search->resultModel()->rowCount());
    }
    int rows = 0;
    for (int h = 0; h < d.search->resultModel()->rowCount(); ++h)
        rows += d.search->resultModel()->item(h)->rowCount();
    state.counters["rows"] = double(rows);
}

void lengths(benchmark::internal::Benchmark* b)
{
    for (int n : { 1, 2, 3, 5, 8 })
        b->Arg(n);
}

BENCHMARK(BM_Keystroke_Baseline)->Apply(lengths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke_Index)->Apply(lengths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke_Update)->Apply(lengths)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Both the index and the whole update against the sorted vector.
    auto baselineOf = [](const std::string& name) {
        for (const char* tag : { "_Index", "_Update" }) {
            const std::size_t at = name.find(tag);
            if (at != std::string::npos)
                return name.substr(0, at) + "_Baseline" + name.substr(at + std::string(tag).size());
        }
        return std::string();
    };
    return bench::runWithRatios(argc, argv, bench::RatioReporter(bench::RatioReporter::Clock::Cpu, baselineOf));
}
