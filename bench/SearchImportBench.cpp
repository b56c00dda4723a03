// A search answer of 2000 items (points and five-vertex tours) read from
// memory through the feed handler into the shape model manager, which drapes
// every item on a height raster, next to the least that work needs, in the
// same run: a SAX parse of the same bytes that only counts elements, plus
// bare height queries (coverage and height) at the same positions.
//
//   build/bench/bench_SearchImportBench
//
// The ratio line at the end gives the import as a multiple of that baseline.

#include "BenchRelief.h"
#include "RatioReporter.h"

#include "engine/heights/HeightQuery.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/RssImporter.h"
#include "terrain/search/ShapeModelManager.h"
#include "tools/isofieldwriter/IsofieldWriter.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Builds one feed text and one height raster, then times two ways of working through them. The
// baseline parses the text and queries the heights separately, from a list of positions kept
// beside the feed, so it needs no values from the parse. The other benchmark hands the same text
// to an importer that feeds a manager holding the same height query. Both take their input from a
// shared fixture, made before the first timed loop. The item count, the vertex count and the
// raster's extent have to stay in step, or the two sides no longer do comparable work.
constexpr int kItems = 2000;
constexpr int kTourEvery = 5; // every fifth item is a tour
constexpr int kTourVertices = 5;
constexpr int kSide = 256;

struct Fixture {
    std::unique_ptr<HeightQuery> query;
    std::string feed;
    // Holds 4000 entries: 2000 item positions and 5 vertices for each of the 400 tours.
    std::vector<GeodCoordf> positions; // every item's position and vertex
};

// A geographic raster from 10.0 E, 47.3 N, 0.001 degrees a pixel.
std::unique_ptr<HeightQuery> makeQuery()
{
    IsofieldHeader header;
    header.storage = 's';
    header.width = header.height = kSide;
    header.scale = 0.1;
    header.projection = benchrelief::kGeographicWkt;
    // With 256 pixels a side the raster reaches from 10.0 to 10.256 E and from 47.3 down to 47.044
    // N. The positions drawn in fixture() must stay inside this.
    const double transform[6] = { 10.0, 0.001, 0, 47.3, 0, -0.001 };
    std::copy(transform, transform + 6, header.geoTransform);
    std::vector<std::uint16_t> samples(std::size_t(kSide) * kSide);
    // Sine times cosine stays within -1 and 1, so the samples lie between 10000 and 20000 and fit
    // 16 bits.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            samples[std::size_t(y) * kSide + x] = std::uint16_t(15000 + 5000 * std::sin(x * 0.05) * std::cos(y * 0.04));
    return benchrelief::load(header, samples, Datum::sphere(6378137.0), 100.0);
}

const Fixture& fixture()
{
    static const Fixture f = [] {
        Fixture made;
        made.query = makeQuery();
        // The fixed seed gives the same positions on each run of the same build, so runs can be
        // compared.
        std::mt19937 random(11);
        // Tour vertices go up to 0.004 degrees beyond the item, to about 47.294 N and 10.244 E,
        // which is still inside the raster.
        std::uniform_real_distribution<float> lat(47.06f, 47.29f), lon(10.01f, 10.24f);
        std::ostringstream feed;
        // Seven significant digits leave five decimals for these coordinates, such as 47.06123, so
        // the text can differ slightly from the floats in positions.
        feed.precision(7);
        feed << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\" "
                "xmlns:geo=\"http://www.w3.org/2003/01/geo/wgs84_pos#\" xmlns:georss=\"http://www.georss.org/georss\">"
                "<channel><copyright>Pellnau</copyright><category>Huetten</category>\n";
        for (int i = 0; i < kItems; ++i) {
            const GeodCoordf at(lat(random), lon(random));
            made.positions.push_back(at);
            feed << "<item><title>Eintrag " << i << "</title><link>http://pellnau.invalid/" << i
                 << "</link><category>Almen/Ost</category><geo:lat>" << at.lat << "</geo:lat><geo:long>" << at.lon
                 << "</geo:long>";
            // Items 0, 5, 10 and so on to 1995 become tours. They keep their own point too, and
            // the first vertex (v = 0) repeats it, so the baseline queries that place twice.
            if (i % kTourEvery == 0) {
                feed << "<georss:polygon>";
                for (int v = 0; v < kTourVertices; ++v) {
                    const GeodCoordf vertex(at.lat + 0.001f * float(v), at.lon + 0.001f * float(v));
                    made.positions.push_back(vertex);
                    // Latitude comes first in each pair, and single spaces separate all numbers,
                    // without one in front of the first.
                    feed << (v ? " " : "") << vertex.lat << " " << vertex.lon;
                }
                feed << "</georss:polygon>";
            }
            feed << "</item>\n";
        }
        feed << "</channel></rss>\n";
        made.feed = feed.str();
        return made;
    }();
    return f;
}

class CountingHandler : public xercesc::DefaultHandler {
public:
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override { ++elements; }
    std::size_t elements = 0;
};

void BM_SearchImport_Baseline(benchmark::State& state)
{
    const Fixture& f = fixture();
    xercesc::XMLPlatformUtils::Initialize(); // stays: the importer keeps the library too
    // Created once outside the loop, so the baseline is charged for parsing but not for setting up
    // a reader.
    std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
    for (auto _ : state) {
        CountingHandler handler;
        // The reader keeps only a pointer, and the handler dies with the iteration, so it has to
        // be set anew before each parse.
        reader->setContentHandler(&handler);
        // The source reads the fixture's bytes in place without taking ownership; the last
        // argument is only an identifier for the document.
        xercesc::MemBufInputSource source(
            reinterpret_cast<const XMLByte*>(f.feed.data()), f.feed.size(), "memory");
        reader->parse(source);
        float sum = 0;
        for (const GeodCoordf& p : f.positions) {
            if (f.query->covers(p))
                sum += f.query->getHeight(p.lat, p.lon);
        }
        // Without these two uses the compiler could drop the height queries or the count as
        // unused.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(handler.elements);
    }
    reader.reset();
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SearchImport_Baseline)->Unit(benchmark::kMillisecond);

void BM_SearchImport_HandlerAndManager(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::ostringstream sink;
    std::size_t kept = 0;
    for (auto _ : state) {
        // Emptied on each pass, as the manager and the importer both write to it and the text
        // would otherwise grow with the iterations.
        sink.str(std::string());
        GeoDataImport::ShapeModelManager manager(&sink);
        manager.setHeightQuery(f.query.get());
        {
            // The inner block ends the importer's life before the items are counted and while the
            // manager it points to still exists; its destruction is timed.
            GeoDataImport::RssImporter importer(&manager);
            importer.setLog(&sink);
            importer.importDocuments({ { "http://127.0.0.1/RSS.ashx", f.feed } });
        }
        kept = manager.allItems().size();
        // Deleting the items is kept off the clock, so the ratio covers the import and not the
        // cleanup of its results.
        state.PauseTiming();
        for (GeoDataImport::MapItem* item : manager.allItems())
            delete item;
        state.ResumeTiming();
    }
    // Checks the last pass only. An import that dropped items would do less draping and look
    // faster than it is.
    if (kept != std::size_t(kItems))
        state.SkipWithError("not every item was kept");
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_SearchImport_HandlerAndManager)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The baseline's own name maps to an empty string, so no ratio of it to itself is printed.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_SearchImport_Baseline")));
}
