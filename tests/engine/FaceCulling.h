#pragma once
// Models drawn with their back faces culled against a reference drawn with
// both sides: a closed model seen from outside looks the same either way,
// while one whose faces are wound the wrong way round shows its inside.

#include "engine/gl/MeshFaces.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace facetest {

// Every mesh stage draws both sides while one lives.
struct BothSides {
    BothSides() { meshfaces::setCulling(false); }
    ~BothSides() { meshfaces::setCulling(true); }
    BothSides(const BothSides&) = delete;
    BothSides& operator=(const BothSides&) = delete;
};

// Pixels whose colours differ by more than tolerance in a channel.
inline int differingPixels(const QImage& a, const QImage& b, int tolerance = 8)
{
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
            n += d > tolerance;
        }
    return n;
}

} // namespace facetest
