#pragma once
// The square that the compass and the logo draw their image on: 10 x 10
// units centred at the origin in the x-y plane, corners (-5, 5), (5, 5),
// (-5, -5) and (5, -5) in this order, drawn as two triangles (corners 0, 1, 2
// and 3, 2, 1). The image's rectangle in its texture (s0, t0, s1, t1) is laid
// on it with (s0, t0) at the top-left corner and (s1, t1) at the bottom-right
// one, so an image whose first row is at t0 shows upright.
//
// GUI/GL thread only (draw).

#include <array>

struct DecorationVertex {
    float s, t;
    float x, y, z;
};

class DecorationQuad {
public:
    static constexpr float kCorners[4][3]
        = { { -5.0f, 5.0f, 0.0f }, { 5.0f, 5.0f, 0.0f }, { -5.0f, -5.0f, 0.0f }, { 5.0f, -5.0f, 0.0f } };

    // The six vertices of the two triangles for the image rectangle
    // rect = (s0, t0, s1, t1).
    static std::array<DecorationVertex, 6> triangles(const float rect[4]);
    // Vertex programs, lighting, fog and the second texture unit off; 2-D
    // texturing on unit 0 modulated by the current colour; blending by alpha.
    static void setDrawingState();
    // Draws them with the bound texture and the current colour.
    static void draw(const float rect[4]);
};
