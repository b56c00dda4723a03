#pragma once
// Sky images drawn from a formula: a soft blue sky, deep at the zenith and
// paler towards a light haze at the horizon, and a grey-blue haze below it.
// The colour depends on the elevation of the view direction only, so the
// six faces of the sky box (order and texture layout as the engine's sky
// box reads them) join without seams.

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace skyimages {

// Colour of the sky at an elevation in degrees (-90 .. 90).
QColor skyColour(double elevationDegrees);

// One face (0 below, 1 above, 2 north, 3 south, 4 west, 5 east), size x size
// pixels, top row first.
QImage makeFace(int face, int size);

// The file names of the six faces in face order.
std::vector<std::string> faceNames();

// Writes the six faces as PNG files into the folder (made when missing);
// false with *error.
bool writeFaces(const std::string& folder, int size, std::string* error);

} // namespace skyimages
