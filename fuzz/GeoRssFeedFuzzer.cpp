// Fuzz target: the tourism search's GeoRSS feeds. The input is one feed's
// bytes, read by the feed handler through the XML library as a downloaded
// feed is. Whatever it holds, the import ends, every item that reaches the
// manager is a point or a line, a line's vertices are finite and every
// item's source is the feed's.

#include "fuzz/FuzzSupport.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/RssImporter.h"
#include "terrain/search/ShapeModelManager.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("georss_feed");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The import's progress lines go nowhere.
    static std::ostringstream sink;
    static const bool quiet = [] {
        std::cout.rdbuf(sink.rdbuf());
        return true;
    }();
    (void)quiet;
    sink.str(std::string());

    GeoDataImport::ShapeModelManager manager;
    GeoDataImport::RssImporter importer(&manager);
    importer.setLog(&sink);
    const std::string source = "http://127.0.0.1/RSS.ashx?Thema=POI";
    importer.importDocuments({ { source, std::string(reinterpret_cast<const char*>(data), size) } });
    for (GeoDataImport::MapItem* item : manager.allItems()) {
        fuzzCheck(item->type == GeoDataImport::Point || item->type == GeoDataImport::Line, "an item of no geometry");
        fuzzCheck(item->sourceKey == source, "an item of another source");
        if (item->type == GeoDataImport::Line) {
            for (const auto& v : static_cast<GeoDataImport::LineString*>(item)->vertices)
                fuzzCheck(std::isfinite(v.latitude) && std::isfinite(v.longitude), "a vertex that is no number");
        }
        delete item;
    }
    sink.str(std::string());
    return 0;
}
