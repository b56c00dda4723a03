#pragma once

// A tool for tests that holds the mouse and does nothing with it: the view
// hands it mouse events instead of moving the camera.

#include "terrain/base/tools/Tool.h"

#include <string>

namespace testtools {

class MouseHoldingTool : public tools::Tool {
public:
    explicit MouseHoldingTool(std::string toolName)
        : m_name(std::move(toolName))
    {
    }
    void activate() override { }
    void deactivate() override { }
    const std::string& name() const override { return m_name; }
    const std::string& description() const override { return m_name; }
    bool wantsMouseEvents() const override { return true; }
    bool wantsKeyEvents() const override { return false; }
    void render(const Camera&) override { }
    void handleKeyEvent(int, int, int, int, int) override { }
    void handleMouseEvent(int, int, int, int, int, const tools::PickFunction&, const tools::ProjectFunction&) override
    {
    }

private:
    std::string m_name;
};

} // namespace testtools
