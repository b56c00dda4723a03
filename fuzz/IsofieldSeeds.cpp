// Seeds of the Isofield target, made with the project's Isofield writer:
// small rasters in both sample forms, geographic, UTM and without a
// projection, and the refused forms.

#include "tools/isofieldwriter/IsofieldWriter.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// With this projection the geotransforms below are in degrees, with kUtmWkt in metres.
const char* const kGeographicWkt = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                   "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
const char* const kUtmWkt = "PROJCS[\"WGS 84 / UTM zone 32N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
                            "SPHEROID[\"WGS 84\",6378137,298.257223563]],PRIMEM[\"Greenwich\",0],"
                            "UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Transverse_Mercator\"],"
                            "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],"
                            "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                            "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1]]";

struct Seed {
    const char* name;
    char storage;
    int width, height;
    const char* wkt;
    double geoTransform[6];
};

} // namespace

void makeIsofieldSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    const Seed seeds[] = {
        { "geographic-raw.iso", 's', 5, 4, kGeographicWkt, { 10.0, 0.01, 0, 47.04, 0, -0.01 } },
        { "geographic-jpeg.iso", 'J', 12, 9, kGeographicWkt, { 10.0, 0.005, 0, 47.05, 0, -0.005 } },
        { "utm-jpeg.iso", 'J', 16, 16, kUtmWkt, { 600000, 25, 0, 5200400, 0, -25 } },
        { "rotated-raw.iso", 's', 6, 6, kGeographicWkt, { 10.0, 0.01, 0.002, 47.06, 0.001, -0.01 } },
        { "no-projection-raw.iso", 's', 3, 2, "", { 0, 1, 0, 0, 0, -1 } },
        { "one-sample-jpeg.iso", 'J', 1, 1, kGeographicWkt, { 10.0, 0.01, 0, 47.01, 0, -0.01 } },
        { "png-refused.iso", 'P', 4, 4, kGeographicWkt, { 10.0, 0.01, 0, 47.04, 0, -0.01 } },
    };
    for (const Seed& seed : seeds) {
        IsofieldHeader header;
        header.storage = seed.storage;
        header.width = seed.width;
        header.height = seed.height;
        header.projection = seed.wkt;
        for (int i = 0; i < 6; ++i)
            header.geoTransform[i] = seed.geoTransform[i];
        // Widening the width first keeps the product out of int arithmetic.
        std::vector<float> heights(std::size_t(seed.width) * seed.height);
        // Heights are computed from the index alone, so each run gives the same seeds. A
        // multiplicative hash adds 0 to 1999 to a base of 800, and a ramp adds 3 per column. In
        // the first seed sample 0 is 800; sample 1 gets 2654435761 >> 9 = 5184444, whose remainder
        // 444 plus the ramp's 3 makes 1247.
        for (std::size_t i = 0; i < heights.size(); ++i)
            heights[i] = 800.0f + float((i * 2654435761u >> 9) % 2000) + 3.0f * float(i % std::size_t(seed.width));
        std::vector<std::uint16_t> samples;
        std::string error;
        // The order matters: quantising fills the samples that the writer then stores, and the
        // writer is skipped if quantising fails. The refused form has to pass both steps too,
        // since a failure here ends the run before the later seeds.
        if (!isofieldwriter::quantiseHeights(heights, 0.5, header, samples, &error)
            || !isofieldwriter::writeIsofield((dir / seed.name).string(), header, samples, &error))
            throw std::runtime_error("cannot write the seed " + std::string(seed.name) + ": " + error);
    }
}
