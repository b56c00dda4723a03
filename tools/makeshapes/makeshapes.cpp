// The vector-layer maker of the demo:
//   makeshapes demo FOLDER [--zscale S]
// writes FOLDER/pois.shp (points of interest on the generated relief, their
// heights divided by S, default 1), FOLDER/routes.shp (lifts, one of three
// sections, a tour and a ski run) and FOLDER/areas.shp (lakes and a forest
// of two parts) in UTM zone 32 north, and the ski routes' lifts and places
// (FOLDER/skilifts.shp, FOLDER/skiplaces.shp) with the route planner's
// transit-id mapping (FOLDER/skiroute_mapping.xml).
//   makeshapes toc BASE
// writes the shape table of contents BASE.toc (hiking trails and ski runs,
// in German and English) with its records BASE.idx and BASE.dat.

#include "tools/makeshapes/DemoShapes.h"
#include "tools/makeshapes/DemoToc.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "toc") {
        std::string error;
        if (!shapemaker::writeDemoToc(argv[2], &error)) {
            std::cerr << "makeshapes: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (argc < 3 || std::string(argv[1]) != "demo") {
        std::cerr << "usage: makeshapes demo FOLDER [--zscale S] | makeshapes toc BASE\n";
        return 2;
    }
    double zScale = 1.0;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--zscale" && i + 1 < argc) {
            char* end = nullptr;
            zScale = std::strtod(argv[++i], &end);
            if (*end != '\0' || !std::isfinite(zScale) || zScale <= 0.0) {
                std::cerr << "makeshapes: --zscale wants a positive number\n";
                return 2;
            }
        } else {
            std::cerr << "makeshapes: unknown option " << option << "\n";
            return 2;
        }
    }
    std::string error;
    if (!shapemaker::writeDemoShapes(argv[2], zScale, &error)) {
        std::cerr << "makeshapes: " << error << "\n";
        return 1;
    }
    return 0;
}
