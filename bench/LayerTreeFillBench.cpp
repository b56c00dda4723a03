// Filling the layer tree with a shapefile of 10^5 points in 100 groups of
// two levels (10 x 10): the tree's fill (group paths, object items with
// their check states, the groups' states from their objects, sorting)
// against a bare QTreeWidget filled with the same 100 groups and 10^5
// checkable items under them, sorted the same way (the baseline).

#include "OffscreenApplication.h"
#include "RatioReporter.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPShapefile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 100000;
// Groups per level, so there are kGroups * kGroups = 100 lower groups. kObjects divides evenly by
// that, which gives each of them 1000 points.
constexpr int kGroups = 10;

// Input shared by both benchmarks. names[i] belongs to the i-th feature, so the baseline can
// rebuild the same grouping and labels from i alone, without asking the shapefile.
struct Data {
    std::unique_ptr<shp::SHPShapefile> file = std::make_unique<shp::SHPShapefile>(false, false, 1u);
    std::vector<QString> names;

    Data()
    {
        // GetDriverByName only finds registered drivers, so registration has to come first.
        GDALAllRegister();
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("Memory")->Create("", 0, 0, 0, GDT_Unknown, nullptr);
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        OGRLayer* layer = ds->CreateLayer("points", &utm, wkbPoint, nullptr);
        for (const char* field : { "NAME", "GROUP_L_0", "GROUP_L_1" }) {
            OGRFieldDefn definition(field, OFTString);
            (void)layer->CreateField(&definition);
        }
        for (int i = 0; i < kObjects; ++i) {
            OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
            // 7919 shares no factor with 100000, so the numbers are a permutation of 0 to 99999:
            // unique, but out of order, which gives the sort real work. For i = 13 it is 102947 %
            // 100000 = 2947. The largest product, about 792 million, still fits an int.
            const std::string name = "Punkt " + std::to_string((i * 7919) % kObjects);
            f->SetField("NAME", name.c_str());
            // The last decimal digit of i picks the upper group and the digit before it the lower
            // one: i = 4237 goes to Gruppe 7, Teil 3.
            f->SetField("GROUP_L_0", ("Gruppe " + std::to_string(i % kGroups)).c_str());
            f->SetField("GROUP_L_1", ("Teil " + std::to_string((i / kGroups) % kGroups)).c_str());
            f->SetGeometryDirectly(new OGRPoint(590000 + (i % 1000) * 20.0, 5195000 + (i / 1000) * 20.0));
            if (layer->CreateFeature(f) != OGRERR_NONE)
                std::abort();
            // CreateFeature leaves ownership with the caller. The point was handed to the feature
            // by SetGeometryDirectly and is freed along with it.
            OGRFeature::DestroyFeature(f);
            names.push_back(QString::fromStdString(name));
        }
        if (!file->openLayer(ds, layer, false))
            std::abort();
    }
};

Data& data()
{
    // Qt needs an application object before any widget exists. Both benchmarks call data() ahead
    // of their loops, so building the points is not timed either.
    bench::offscreenApplication();
    static Data d;
    return d;
}

void BM_Fill_Baseline(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        QTreeWidget tree;
        tree.setSortingEnabled(true);
        tree.sortByColumn(0, Qt::AscendingOrder);
        std::vector<QTreeWidgetItem*> groups;
        for (int g = 0; g < kGroups; ++g) {
            auto* top = new QTreeWidgetItem(&tree, QStringList(QString("Gruppe %1").arg(g)));
            top->setFlags(top->flags() | Qt::ItemIsUserCheckable);
            top->setCheckState(0, Qt::Checked);
            for (int h = 0; h < kGroups; ++h) {
                auto* part = new QTreeWidgetItem(top, QStringList(QString("Teil %1").arg(h)));
                part->setFlags(part->flags() | Qt::ItemIsUserCheckable);
                part->setCheckState(0, Qt::Checked);
                groups.push_back(part);
            }
        }
        for (int i = 0; i < kObjects; ++i) {
            // The slot follows the order in which groups was filled: i = 4237 gives 7 * 10 + 3 =
            // 73, the same group as in the shapefile's fields.
            auto* item = new QTreeWidgetItem(groups[std::size_t((i % kGroups) * kGroups + (i / kGroups) % kGroups)],
                QStringList(d.names[std::size_t(i)]));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
        }
        // The pending sort runs before the first paint; force it here.
        benchmark::DoNotOptimize(tree.topLevelItem(0)->child(0)->child(0));
        tree.sortItems(0, Qt::AscendingOrder);
        // Deleting the 100110 items is kept out of the measurement; the destructor, which runs
        // with the clock on again, then finds an empty tree.
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Fill_Baseline)->Unit(benchmark::kMillisecond);

void BM_Fill_Tree(benchmark::State& state)
{
    Data& d = data();
    for (auto _ : state) {
        shp::SHPListView tree;
        tree.addShapefileItem(d.file.get());
        benchmark::DoNotOptimize(tree.topLevelItem(0)->child(0)->child(0));
        tree.sortItems(0, Qt::AscendingOrder);
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Fill_Tree)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The tag is the part in which BM_Fill_Tree differs from BM_Fill_Baseline.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Tree")));
}
