#pragma once
// The display an engine draws on, as the engine sees it: its own start-up and
// its size in pixels. The engine widget installs its Qt display here.
// GUI/GL thread only.

class DisplayAPI {
public:
    virtual ~DisplayAPI() = default;
    // Prepares the display; false when it cannot be used.
    virtual bool init() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
};
