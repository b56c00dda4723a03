#pragma once
// The input side an engine runs against; the engine widget is one. The
// engine only keeps and finally deletes the process-wide instance.
// GUI/GL thread only.

class InputAPI {
public:
    virtual ~InputAPI() = default;
};
