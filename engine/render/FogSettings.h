#pragma once
// The atmospheric fog the user chose: on or off, one of three colour presets
// and the sight distance. The renderer reads the process-wide record every
// frame (exponential fog and the terrain shader's "fogColor"/"fogDensity"),
// the fog options edit a working copy and write it back, and the per-user
// settings keep it between runs (keys "FogEnabled", "FogEffect",
// "FogMaxSight"): its first use adds it as a section of the user settings
// store, which from then on loads and saves it with its own values.
// GUI thread only; no lock.

struct FogSettings {
    bool enabled = false;
    float colour[3] = { 0.0f, 0.0f, 0.0f }; // red, green, blue in 0..1
    float density = 0.0f; // 4 / sight distance once a distance was set
    float maxSightDistance = 1000000.0f; // where the fog is nearly opaque (metres)
    int effect = 0; // chosen preset, 0 = none

    // The process-wide record, with the start values above on first use.
    static FogSettings& instance();

    // A working copy's start: distance 1,000,000, fog off, no preset.
    void init();

    // Stores the distance and sets the density to 4 / distance, which lets
    // e^-4 (about 1.8 %) of an object's colour through at that distance. A
    // distance that is not positive (or NaN) gives density 0: no fog rather
    // than an infinite or undefined density.
    void setSightDistance(float distance);
    float sightDistance() const { return maxSightDistance; }

    // Stores the preset number and applies it: 0 switches fog off and keeps
    // the colour; 1 to 3 set the preset colour and switch fog on; any other
    // number is only stored.
    void setEffect(int newEffect);
};
