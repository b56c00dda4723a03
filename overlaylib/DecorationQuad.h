#pragma once
// The 10 x 10 square centred at the origin in the x-y plane on which the
// compass and the logo draw their images, and the GL state they draw with.
// GL thread only.

class TextureMap;

struct DecorationQuad {
    // Corners (-5, 5), (5, 5), (-5, -5), (5, -5).
    float corners[4][3] = { { -5, 5, 0 }, { 5, 5, 0 }, { -5, -5, 0 }, { 5, -5, 0 } };

    // Two triangles, 0 1 2 and 3 2 1, with the image's texture rectangle
    // (s0, t0, s1, t1).
    void draw(const float rect[4]) const;

    // Vertex programs off; unit 1 texturing, lighting and fog off; unit 0
    // 2-D texturing on without coordinate generation, modulated; alpha
    // blending on.
    static void setDrawState();
};
