// Fuzz target: camera position files (KML). The input is the file's text;
// it is read, every placemark read is written again and the written file
// read back, which must give the same number of placemarks.

#include "terrain/navigation/KmlCameraFile.h"
#include "foundation/Log.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;
    static fuzzsupport::ScratchFolder folder;

    const std::string text(reinterpret_cast<const char*>(data), size);
    KmlObjectList read;
    if (!readCameraPositionKml(read, text, "input.kml"))
        return 0;
    const std::string path = folder.write("again.kml", reinterpret_cast<const std::uint8_t*>(""), 0);
    if (!saveCameraPositionKml(read, path))
        std::abort();
    KmlObjectList again;
    if (!loadCameraPositionKml(again, path) || again.size() != read.size())
        std::abort();
    return 0;
}
