#pragma once
// A tool for tests: a name, the mouse wanted or not, and every mouse event
// and activation kept.

#include "terrain/base/tools/Tool.h"

#include <string>
#include <vector>

namespace tooltest {

struct MouseRecord {
    int type = 0;
    int button = 0;
    int x = 0;
    int y = 0;
    int state = 0;
    bool functions = false; // pick and project were given
};

class RecordingTool : public tools::Tool {
public:
    explicit RecordingTool(std::string toolName = "Aufzeichnen")
        : m_name(std::move(toolName))
    {
    }
    void activate() override { calls.push_back("activate"); }
    void deactivate() override { calls.push_back("deactivate"); }
    const std::string& name() const override { return m_name; }
    const std::string& description() const override { return m_name; }
    bool wantsMouseEvents() const override { return wants; }
    bool wantsKeyEvents() const override { return false; }
    void render(const Camera&) override { ++renders; }
    void handleKeyEvent(int, int, int, int, int) override { }
    void handleMouseEvent(int type, int button, int x, int y, int state, const tools::PickFunction& pick,
        const tools::ProjectFunction& project) override
    {
        events.push_back({ type, button, x, y, state, bool(pick) && bool(project) });
        if (type == tools::MouseEvent::Release && pick)
            picked = pick(x, y, hit);
    }

    bool wants = true;
    std::vector<MouseRecord> events;
    std::vector<std::string> calls;
    int renders = 0;
    // What the pick of the last release found.
    Vector3f picked;
    bool hit = false;

private:
    std::string m_name;
};

} // namespace tooltest
