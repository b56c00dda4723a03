#pragma once
// Georeferenced mask images for the masked terrain surface: a one-band PNG
// with its world file, which GDAL reads with the georeference.

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace masktest {

// "<path>.png" of 64 x 64 pixels over the rectangle from the corner (x0, y0)
// (the first pixel's outer corner) to (x1, y1), with "<path>.pgw": opaque
// but for the pixels whose centre (u, v in 0-1, v down the rows) the
// predicate clears.
inline void writeMask(const std::string& path, double x0, double y0, double x1, double y1,
    const std::function<bool(double u, double v)>& cleared)
{
    const int n = 64;
    QImage image(n, n, QImage::Format_Grayscale8);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            image.scanLine(y)[x] = cleared((x + 0.5) / n, (y + 0.5) / n) ? 0 : 255;
    ASSERT_TRUE(image.save(QString::fromStdString(path + ".png")));
    std::ofstream world(path + ".pgw");
    world.precision(12);
    // The world file places the centre of the first pixel.
    world << (x1 - x0) / n << "\n0\n0\n"
          << (y1 - y0) / n << "\n"
          << x0 + (x1 - x0) / n / 2 << "\n"
          << y0 + (y1 - y0) / n / 2 << "\n";
}

} // namespace masktest
