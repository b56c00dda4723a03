#pragma once
// Irregular networks made up for tests, benchmarks and fuzz seeds: random
// lattice points on the sides and inside of a patch, triangulated by
// insertion and then shuffled by random edge flips, so that the boundary
// peeling meets every kind of step (advances, new vertices, retreats and
// splits). The same options and seed give the same network.

#include "tools/patchwriter/PatchWriter.h"

#include <cstdint>

namespace patchwriter {

struct RandomTinOptions {
    std::uint32_t samplesX = 257, samplesY = 257; // A, B (B - 1 <= 2^(W1-1))
    std::uint32_t coordinateBits = 9; // W1
    std::uint32_t boundaryPoints = 20; // besides the corners; fewer when the sides are short
    std::uint32_t interiorPoints = 100; // fewer when the inside is small
    std::uint32_t flips = 200; // attempted edge flips
    double baseHeight = 1500; // metres
    double relief = 400; // metres, peak to valley
    std::uint32_t seed = 1;
};

Tin randomTin(const RandomTinOptions& options);

} // namespace patchwriter
