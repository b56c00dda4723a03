#pragma once
// An interactive tool takes over the mouse of the 3-D view for one task
// (drawing or editing a path, measuring, placing a point). The process-wide
// ToolRegistry owns the tools and keeps at most one active; while a tool is
// active the engine widget hands it the view's mouse events (the seven
// values of the tool mouse record), calls render once per frame inside the
// 3-D pass and shows cursor().
//
//   class MyTool : public tools::Tool { ... };
//   tools::ToolRegistry::instance().add(new MyTool);   // the registry owns it
//   tools::ToolRegistry::instance().activateByName("Mein Werkzeug");
//
// Window coordinates have their origin at the bottom left (y = widget
// height - toolkit y). pick and project are valid only during the call of
// handleMouseEvent. GUI thread only (the signals are not thread-safe).

#include "foundation/Callback.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Camera;
namespace data {
class DataPort;
}

namespace tools {

// Constants of the tool mouse record.
struct MouseEvent {
    enum Type { Press = 1, Move = 2, Release = 3, DoubleClick = 4 };
    enum Button { NoButton = 0, Left = 1, Right = 2, Middle = 4 };
    // Bits of the mouse-state word.
    enum State { Alt = 1, Control = 2, Shift = 4, LeftHeld = 8, RightHeld = 16, MiddleHeld = 32 };
};

// The terrain point under a window pixel; hit false where the pixel shows
// no terrain.
using PickFunction = std::function<Vector3f(int x, int y, bool& hit)>;
// A world point to window x, y and depth.
using ProjectFunction = std::function<Vector3f(const Vector3f& point)>;

// A cursor: kinds 0-8 are the engine widget's (0 none, 1 arrow, 2 cross,
// 3 wait, 4 pointing hand, 5 measure, 6 blend, 7 tour, 8 poi); kind 9 is a
// bitmap of width x height bytes with a hot spot. A copy has a buffer of
// its own.
struct ToolCursor {
    enum { Bitmap = 9 };
    std::uint32_t kind = 1;
    std::int32_t hotX = 0;
    std::int32_t hotY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::unique_ptr<unsigned char[]> bitmap;

    ToolCursor() = default;
    ToolCursor(const ToolCursor& other);
    ToolCursor& operator=(const ToolCursor& other);
    // A bitmap cursor with a copy of width x height bytes (none for a null
    // pointer or an empty size).
    void setBitmap(int width, int height, const unsigned char* bytes, int hotX, int hotY);
};

class Tool {
public:
    using Signal = Callback1<Tool*>::Signal;

    Tool();
    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Called by the registry (and by chained tools) only.
    virtual void activate() = 0;
    virtual void deactivate() = 0;

    // Copies the record into the current cursor and emits cursorChanged
    // when any field differs (a bitmap by buffer, not by contents) or force.
    virtual void setCursor(const ToolCursor& cursor, bool force);
    // The current cursor becomes a bitmap cursor with a copy of the bytes;
    // emits cursorChanged.
    virtual void setBitmapCursor(int width, int height, const unsigned char* bytes, int hotX, int hotY);
    // Changes the current cursor's kind and emits cursorChanged, unless the
    // kind is already current and force is false.
    virtual void setCursorShape(std::uint32_t kind, bool force);

    // The port that takes data in and the one that hands the result on;
    // null for a tool without.
    virtual data::DataPort* inputPort() { return nullptr; }
    virtual data::DataPort* outputPort() { return nullptr; }

    // The registry files the tool under its name.
    virtual const std::string& name() const = 0;
    virtual const std::string& description() const = 0;
    virtual bool wantsMouseEvents() const = 0;

    // The capture state: while true the engine widget grabs the mouse.
    virtual bool isActive() const { return active; }
    virtual void setActive();
    virtual void setInactive();

    // Nothing in the program delivers key events yet; the tools here ignore them.
    virtual bool wantsKeyEvents() const = 0;
    virtual const ToolCursor& cursor() const { return currentCursor; }
    // Inside the 3-D pass with depth testing on and the camera applied; a
    // tool that loads matrices of its own applies the camera again before
    // it returns.
    virtual void render(const Camera& camera) = 0;
    virtual void handleKeyEvent(int type, int key, int x, int y, int state) = 0;
    // type: MouseEvent::Type; button: MouseEvent::Button (0 for a move);
    // x, y: window coordinates from the bottom left; state: MouseEvent::State bits.
    virtual void handleMouseEvent(
        int type, int button, int x, int y, int state, const PickFunction& pick, const ProjectFunction& project)
        = 0;

    // The tool's own cursor, installed as the current one on activation; no signal.
    virtual void setOverlayCursor(int width, int height, const unsigned char* bytes, int hotX, int hotY);
    virtual void setOverlayCursorShape(std::uint32_t kind);
    const ToolCursor& ownCursor() const { return overlayCursor; }

    // Each passes the tool (a chained tool passes its sub-tool through).
    Signal activated; // just before activate runs
    Signal deactivated; // just before deactivate runs
    Signal changed; // the visible state changed
    Signal finished; // the task is complete
    Signal activeChanged; // the capture state changed
    Signal cursorChanged; // the current cursor changed

protected:
    bool active = false;
    ToolCursor currentCursor;
    ToolCursor overlayCursor;
};

// The text's translation in the toolkit's context, as an 8-bit string (the
// text itself when there is none).
std::string translateString(const std::string& context, const std::string& text);
// The text's translation in the context "Tool", made when first asked for
// and kept for the rest of the run (tool names and descriptions).
const std::string& translatedToolText(const char* text);

} // namespace tools
