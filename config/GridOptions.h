#pragma once
// The coordinate grid drawn over the terrain: one process-wide record that
// the grid renderer reads and the per-user settings keep. GUI thread only.

struct GridOptions {
    bool enabled = true;
    float sizeX = 1000.0f; // grid spacing in x (metres of the target projection)
    float sizeY = 1000.0f;
    float lineSize = 2.0f; // line width in pixels
    float colorRed = 1.0f;
    float colorGreen = 1.0f;
    float colorBlue = 1.0f;
    int targetProjection = 0;
    int utmZone = 32;
    bool southernHemisphere = false;

    // The record, created with the values above on first use.
    static GridOptions& instance();
};
