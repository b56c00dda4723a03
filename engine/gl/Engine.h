#pragma once
// The base of the terrain engine: its name, the display and input it runs
// against (its own, neither owned nor deleted), the record of its GL
// context, the process-wide timer, a process-wide registry of engines, and
// the start-up sequence (display, input, a reserved step, the timer, the GL
// extension loader with the driver's identification strings logged).
//
//   TerrainEngine engine(&display, &input, "MainTerrainEngine");
//   if (!engine.init()) ...           // runs the five steps in order
//   double now = Engine::timer()->getTime();
//
// Two engines run side by side, each with its own display, input and
// context record. The whole program reads time through the process-wide
// timer: it exists from the first successful initTimer on and is replaced
// by later ones. GUI/GL thread only: the registry and the timer have no
// locks.

#include <memory>
#include <string>
#include <vector>

class DisplayAPI;
class GLContextRecord;
class InputAPI;
class TimerAPI;

class Engine {
public:
    // An empty name stands for none: the engine is then named "ENGINE_"
    // followed by a process-wide count of unnamed engines. The display and
    // input (null: none) stay their maker's and must outlive the engine or
    // be replaced; the engine is registered under its name unless the name
    // is taken.
    Engine(DisplayAPI* display, InputAPI* input, const std::string& name = std::string());
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    virtual bool initDisplay();
    virtual bool initInput();
    virtual bool initReserved();
    virtual bool initTimer();
    virtual bool initGL();
    // Unregisters the engine and lets its context record go (released when
    // no other engine holds it: its context must be current then). Display
    // and input are left alone; the timer stays.
    virtual ~Engine();
    // Stores a copy of text (null: none) and the number; nothing reads them.
    virtual void setInfoText(const char* text, int number);
    // initDisplay, initInput, initReserved, initTimer, initGL in this order,
    // stopping at the first that fails; the result of the last one run.
    virtual bool init();

    const std::string& getName() const { return m_name; }
    const std::string* getInfoText() const { return m_hasInfoText ? &m_infoText : nullptr; }
    int getInfoNumber() const { return m_infoNumber; }

    DisplayAPI* display() const { return m_display; }
    // Replaces the display; the previous one is not deleted.
    void setDisplay(DisplayAPI* display) { m_display = display; }
    InputAPI* input() const { return m_input; }
    // Replaces the input; the previous one is not deleted.
    void setInput(InputAPI* input) { m_input = input; }

    // The record of the GL context the engine draws in (engines drawing in
    // contexts that share objects share it); null until opened or set.
    const std::shared_ptr<GLContextRecord>& contextRecord() const { return m_contextRecord; }
    // Opens the record of the toolkit GL context current now (a view does
    // so when it starts GL); false, with nothing changed, when none is
    // current.
    bool openContextRecord();
    void setContextRecord(std::shared_ptr<GLContextRecord> record);
    // The engine's record, else the current context's.
    GLContextRecord& drawingRecord() const;
    // Runs the deferred GL deletions queued for the engine's context; the
    // engine does so at the end of every frame. The number run.
    std::size_t flushDeferredDeletes();

    // ---- process-wide state ----
    // Null until the first successful initTimer.
    static TimerAPI* timer();
    // The registered engines in construction order, and by name.
    static const std::vector<Engine*>& engines();
    static Engine* findEngine(const std::string& name);
    // The anisotropy textures get on the renderer GL_RENDERER names when
    // TEXTURE_ANISOTROPY does not set one: 1 on Mesa's software
    // rasterisers, which would spend most of a frame filtering, else 8.
    static float defaultAnisotropy(const char* renderer);

private:
    DisplayAPI* m_display = nullptr;
    InputAPI* m_input = nullptr;
    std::shared_ptr<GLContextRecord> m_contextRecord;
    std::string m_infoText;
    bool m_hasInfoText = false;
    int m_infoNumber = 1;
    std::string m_name;
};
