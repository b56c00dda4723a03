#pragma once
// The coordinate grid laid over the terrain: lines at every multiple of a
// spacing in one map projection (UTM in one zone, or geographic), in one
// colour and line width. One process-wide record: the settings dialog
// edits it in place, the terrain-cell transforms and the terrain shader read
// it every frame, and the per-user settings keep it (group "Grid", keys
// "GridEnabled", "GridSizeX", ...): its first use adds it as a section of
// the user settings store, which from then on loads and saves it with its
// own values.
//
// GUI/GL thread only; plain values without a lock.

#include <memory>

class CoordinateTransform;

struct GridOptions {
    enum TargetProjection { UTM = 0, Geographic = 1 };

    bool enabled = true;
    float sizeX = 1000.0f; // spacing along projected x, in projected units (degrees when geographic)
    float sizeY = 1000.0f; // spacing along projected y
    float lineSize = 2.0f; // line width
    float colorRed = 1.0f;
    float colorGreen = 1.0f;
    float colorBlue = 1.0f;
    int targetProjection = UTM; // TargetProjection
    int utmZone = 32; // zone of the UTM target
    bool southernHemisphere = false; // hemisphere of the UTM target

    // The record, created with the values above on first use.
    static GridOptions& instance();

    // A new transform from the render space into the grid's projection, on
    // the default datum. Throws std::runtime_error for a target projection
    // other than UTM and geographic.
    std::shared_ptr<CoordinateTransform> createTransform() const;
};
