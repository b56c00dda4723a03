#pragma once
// The base of the terrain engine: its name, the process-wide display, input
// and timer instances it runs against, a process-wide registry of engines,
// and the start-up sequence (display, input, a reserved step, the timer,
// the GL extension loader with the driver's identification strings logged).
//
//   TerrainEngine engine(display, input, "MainTerrainEngine");
//   if (!engine.init()) ...           // runs the five steps in order
//   double now = Engine::timer()->getTime();
//
// The whole program reads time through the process-wide timer: it exists
// from the first successful initTimer on and is replaced by later ones.
// GUI/GL thread only: the process-wide instances and the registry have no
// locks.

#include <string>
#include <vector>

class DisplayAPI;
class InputAPI;
class TimerAPI;

class Engine {
public:
    // An empty name stands for none: the engine is then named "ENGINE_"
    // followed by a process-wide count of unnamed engines. The given display
    // and input instances become the process-wide ones (null included); the
    // engine is registered under its name unless the name is taken.
    Engine(DisplayAPI* display, InputAPI* input, const std::string& name = std::string());
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    virtual bool initDisplay();
    virtual bool initInput();
    virtual bool initReserved();
    virtual bool initTimer();
    virtual bool initGL();
    // Deletes the process-wide input and display instances (when present)
    // and unregisters the engine; the timer stays.
    virtual ~Engine();
    // Stores a copy of text (null: none) and the number; nothing reads them.
    virtual void setInfoText(const char* text, int number);
    // initDisplay, initInput, initReserved, initTimer, initGL in this order,
    // stopping at the first that fails; the result of the last one run.
    virtual bool init();

    const std::string& getName() const { return m_name; }
    const std::string* getInfoText() const { return m_hasInfoText ? &m_infoText : nullptr; }
    int getInfoNumber() const { return m_infoNumber; }

    // ---- process-wide state ----
    static DisplayAPI* displayAPI();
    // Replaces the display instance without deleting the previous one (the
    // engine widget installs its own display this way).
    static void setDisplayAPI(DisplayAPI* display);
    static InputAPI* inputAPI();
    // Replaces the input instance without deleting the previous one (the
    // engine widget clears it before it is destroyed, being the instance).
    static void setInputAPI(InputAPI* input);
    // Null until the first successful initTimer.
    static TimerAPI* timer();
    // The registered engines in construction order, and by name.
    static const std::vector<Engine*>& engines();
    static Engine* findEngine(const std::string& name);

private:
    std::string m_infoText;
    bool m_hasInfoText = false;
    int m_infoNumber = 1;
    std::string m_name;
};
