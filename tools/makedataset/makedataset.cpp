// makedataset: makes a terrain dataset from a height raster or a generated
// relief.
//
//   makedataset [OPTIONS] OUT HEIGHT-RASTER [IMAGE-RASTER]
//       HEIGHT-RASTER: any raster GDAL reads (GeoTIFF, ASCII grid, ...) in
//       any projection GDAL knows, heights in metres in its first band; it is
//       reprojected into UTM. IMAGE-RASTER (optional): an orthophoto, bands
//       1 to 3 as red, green, blue (one band: grey), draped onto the heights.
//       Without it the texture is computed from height and slope.
//   makedataset [OPTIONS] --relief OUT
//       A generated alpine relief of 20 x 20 km in UTM zone 32 north.
//   makedataset [--pixel-size M] --relief-map OUT.tif
//       A map of that relief as a georeferenced image (GeoTIFF, RGB; pixel
//       size default 20 m), to drape over it in the viewer.
//
//   Writes OUT.wb (channels "geometry" and "texturemap") and OUT.bb; from a
//   raster also the scene OUT.tq3d that opens it in the viewer, with its
//   height file OUT-0.iso (the dataset's heights in its UTM grid), a mask
//   OUT-mask.tif that leaves the area without heights out (only where the
//   grid has such samples) and a start camera south of the data (not with
//   --no-scene), and prints the command that opens it.
//
//   Options:
//     --codec jpeg|png|dxt1|raw  texture tile codec (default jpeg)
//     --quality N                JPEG quality 1..100 (default 85)
//     --tile-edge N              geometry samples per cell side: 16, 32, 64, 128 (default 128)
//     --pixel-size M             sample spacing in metres (default: the raster's; relief 10)
//     --max-error F              how far a cell's thinned-out surface may lie from its full
//                                sample grid, in sample spacings of its level (default 0.25;
//                                -1 keeps every sample)
//     --zone N[n|s]              UTM zone (default: the raster centre's)
//     --index dense|sparse|clustered   cell index of the store (default dense)
//     --threads N                encoding threads (default: all cores)
//     --no-scene                 no scene file and no height file
//     --quiet                    no progress and no summary

#include "tools/makedataset/lib/DatasetMaker.h"
#include "tools/makedataset/lib/ReliefMap.h"
#include "tools/makedataset/lib/ReliefModel.h"
#include "tools/makedataset/lib/StartScene.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: makedataset [OPTIONS] OUT HEIGHT-RASTER [IMAGE-RASTER]\n"
                           "       makedataset [OPTIONS] --relief OUT\n"
                           "       makedataset [--pixel-size METRES] --relief-map OUT.tif\n"
                           "options: --codec jpeg|png|dxt1|raw  --quality N  --tile-edge 16|32|64|128\n"
                           "         --pixel-size METRES  --max-error SPACINGS  --zone N[n|s]\n"
                           "         --index dense|sparse|clustered\n"
                           "         --threads N  --no-scene  --quiet\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

int help()
{
    std::cout << kUsage
              << "\nMakes a terrain dataset (OUT.wb with the channels \"geometry\" and \"texturemap\", and its\n"
                 "bounding boxes OUT.bb) from any raster GDAL reads, reprojected into UTM, with the\n"
                 "orthophoto IMAGE-RASTER draped or a texture computed from height and slope.\n"
                 "From a raster it also writes the scene OUT.tq3d beside the dataset (the dataset, its\n"
                 "height file OUT-0.iso and a start camera looking at the data from the south) and prints\n"
                 "the command that opens it; --no-scene leaves both out. Where the raster has no heights\n"
                 "(no-data, and what its outline leaves of the UTM grid) the height file has none either and\n"
                 "the mask OUT-mask.tif, named by the scene, leaves the terrain out there.\n"
                 "--relief writes the generated 20 x 20 km alpine relief instead.\n"
                 "--relief-map writes a map of that relief (heights in colour, contours every 100 m, a black\n"
                 "kilometre grid) as a GeoTIFF in UTM zone 32 north, to drape over it in the viewer.\n";
    return 0;
}

bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

// A bar on stderr, redrawn when the shown percentage changes.
class ProgressBar {
public:
    void operator()(std::uint64_t done, std::uint64_t total)
    {
        const int percent = total ? int(done * 100 / total) : 100;
        if (percent == m_shown)
            return;
        m_shown = percent;
        const int width = 40, filled = percent * width / 100;
        std::string bar(std::size_t(filled), '#');
        bar.append(std::size_t(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%  %llu/%llu cells", bar.c_str(), percent, (unsigned long long)done,
            (unsigned long long)total);
        if (done == total)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    int m_shown = -1;
};

// The command that opens a scene: the viewer built beside this tool
// (build/terrain/velmarok from build/tools/makedataset/makedataset), else
// the one on the PATH.
std::string openCommand(const std::string& scene)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string viewer = "velmarok";
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path built = self.parent_path().parent_path().parent_path() / "terrain" / "velmarok";
        if (fs::is_regular_file(built, ec))
            viewer = built.lexically_normal().string();
    }
    fs::path path = fs::absolute(scene, ec);
    auto quoted = [](const std::string& text) {
        if (text.find_first_of(" \t'\"$`\\;&|<>()*?[]#~") == std::string::npos)
            return text;
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    return quoted(viewer) + " " + quoted(ec ? scene : path.lexically_normal().string());
}

} // namespace

int main(int argc, char** argv)
{
    datasetmaker::MakerOptions options;
    datasetmaker::GdalInputOptions input;
    bool relief = false, reliefMap = false, quiet = false, scene = true;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (arg == "--help" || arg == "-h") {
            return help();
        } else if (arg == "--relief") {
            relief = true;
        } else if (arg == "--relief-map") {
            reliefMap = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--no-scene") {
            scene = false;
        } else if (arg == "--codec" && hasValue) {
            if (!datasetmaker::parseTextureCodec(argv[++i], options.codec))
                return usage();
        } else if (arg == "--quality" && hasValue && parseNumber(argv[++i], number) && number >= 1 && number <= 100) {
            options.quality = int(number);
        } else if (arg == "--tile-edge" && hasValue && parseNumber(argv[++i], number) && number >= 1 && number <= 4096) {
            options.tileEdge = std::uint32_t(number);
        } else if (arg == "--max-error" && hasValue && parseNumber(argv[++i], number) && number <= 100) {
            options.maxError = number;
        } else if (arg == "--pixel-size" && hasValue && parseNumber(argv[++i], number) && number > 0) {
            input.pixelSize = number;
        } else if (arg == "--threads" && hasValue && parseNumber(argv[++i], number) && number >= 1 && number <= 64) {
            options.threads = unsigned(number);
        } else if (arg == "--index" && hasValue) {
            const std::string kind = argv[++i];
            if (kind == "dense")
                options.index = datasetmaker::MakerOptions::Index::Dense;
            else if (kind == "sparse")
                options.index = datasetmaker::MakerOptions::Index::Sparse;
            else if (kind == "clustered")
                options.index = datasetmaker::MakerOptions::Index::Clustered;
            else
                return usage();
        } else if (arg == "--zone" && hasValue) {
            std::string zone = argv[++i];
            if (!zone.empty() && (zone.back() == 's' || zone.back() == 'n')) {
                input.south = zone.back() == 's';
                zone.pop_back();
            }
            if (!parseNumber(zone, number) || number < 1 || number > 60 || number != int(number))
                return usage();
            input.zone = int(number);
        } else if (!arg.empty() && arg[0] != '-') {
            names.push_back(arg);
        } else {
            return usage();
        }
    }
    if (reliefMap) {
        if (relief || names.size() != 1)
            return usage();
        std::string error;
        if (!datasetmaker::writeReliefMap(names[0], input.pixelSize > 0 ? input.pixelSize : 20.0, &error)) {
            std::cerr << "makedataset: " << error << "\n";
            return 1;
        }
        if (!quiet)
            std::cout << names[0] << ": a map of the relief, to drape over it\n";
        return 0;
    }
    if (relief ? names.size() != 1 : (names.size() < 2 || names.size() > 3))
        return usage();

    datasetmaker::UtmGrid grid;
    std::unique_ptr<datasetmaker::SampleGrid> heights, image;
    std::string error;
    if (relief) {
        heights = datasetmaker::makeReliefGrid({}, input.pixelSize > 0 ? input.pixelSize : 10.0, grid);
        if (grid.width > datasetmaker::kMaxGridSide) {
            std::cerr << "makedataset: pixel size too small for the relief\n";
            return 1;
        }
    } else {
        heights = datasetmaker::openHeightRaster(names[1], input, grid, &error);
        if (heights && names.size() == 3) {
            image = datasetmaker::openImageRaster(names[2], datasetmaker::textureGridOf(grid), &error);
            if (!image)
                heights.reset();
        }
    }
    if (!heights) {
        std::cerr << "makedataset: " << error << "\n";
        return 1;
    }

    ProgressBar bar;
    datasetmaker::Progress progress;
    if (!quiet && isatty(STDERR_FILENO))
        progress = [&bar](std::uint64_t done, std::uint64_t total) { bar(done, total); };
    const auto start = std::chrono::steady_clock::now();
    datasetmaker::MakerResult result;
    if (!datasetmaker::makeDataset(names[0], *heights, grid, image.get(), options, progress, &result, &error)) {
        std::cerr << "makedataset: " << error << "\n";
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quiet)
        std::cout << names[0] << ".wb: " << result.cells << " cells in " << result.levels << " levels, UTM zone "
                  << grid.zone << (grid.south ? "S" : "N") << ", " << grid.width << " x " << grid.height
                  << " samples of " << grid.pixelX << " m, heights " << result.minHeight << " .. "
                  << result.maxHeight << " m, " << result.storeBytes << " bytes, " << seconds << " s\n";
    if (relief || !scene)
        return 0;
    std::string warning;
    if (!datasetmaker::writeStartScene(
            names[0], *heights, grid, result.minHeight, result.maxHeight, &warning, &error)) {
        std::cerr << "makedataset: " << error << "\n";
        return 1;
    }
    if (!warning.empty())
        std::cerr << "makedataset: " << warning << "\n";
    if (!quiet)
        std::cout << names[0] << ".tq3d: the scene of the dataset; open it with\n  "
                  << openCommand(names[0] + ".tq3d") << "\n";
    return 0;
}
