#pragma once
// A tool made of sub-tools that run one after the other: when the running
// sub-tool finishes, its result goes through the data ports to the next one,
// which becomes the running sub-tool. Only the chain is registered; it owns
// its sub-tools. The chain re-emits its sub-tools' changed, activeChanged
// and cursorChanged (with the sub-tool as the argument) and emits finished
// itself once the last sub-tool has finished; with restart it then begins
// again with the first.
//
//   tools::ToolRegistry::instance().add(new tools::MeasureTool(false));
//   tools::ToolRegistry::instance().activateByName(tools::MeasureTool::toolTitle());
//
// The three chains of the program:
//   MeasureTool            draw a path, again and again ("Messen")
//   UserPathCreationTool   draw a path, then edit it ("Benutzerpfad erzeugen")
//   UserPathEditingTool    edit a path put into firstSubToolInputPort()
//                          ("Benutzerpfad bearbeiten")
//
// GUI thread only.

#include "terrain/base/tools/Tool.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace tools {

class ChainedTool : public Tool {
public:
    enum { MaxSubTools = 16 };

    // Takes the sub-tools over in order; the list ends at the first null
    // pointer and holds at most MaxSubTools (the rest are deleted). Throws
    // the data port's error when two consecutive ports do not fit.
    ChainedTool(const std::string& name, const std::string& description, bool restart,
        std::initializer_list<Tool*> subTools = {});
    ~ChainedTool() override;

    void activate() override;
    void deactivate() override;
    // The last sub-tool's port (null without sub-tools).
    data::DataPort* inputPort() override;
    data::DataPort* outputPort() override;
    // The first sub-tool's port (null without sub-tools).
    virtual data::DataPort* firstSubToolInputPort();
    virtual data::DataPort* firstSubToolOutputPort();
    const std::string& name() const override { return toolName; }
    const std::string& description() const override { return toolDescription; }
    bool wantsMouseEvents() const override { return anyWantsMouse; }
    bool wantsKeyEvents() const override { return anyWantsKeys; }
    // The running sub-tool's cursor (the chain's own without one).
    const ToolCursor& cursor() const override { return currentTool ? currentTool->cursor() : Tool::cursor(); }
    void render(const Camera& camera) override;
    void handleKeyEvent(int type, int key, int x, int y, int state) override;
    void handleMouseEvent(int type, int button, int x, int y, int state, const PickFunction& pick,
        const ProjectFunction& project) override;

    Tool* runningTool() const { return currentTool; }
    int runningIndex() const { return currentIndex; }
    const std::vector<Tool*>& tools() const { return subTools; }

protected:
    // Appends a sub-tool (null is ignored); stops a running one first.
    void addTool(Tool* tool);
    virtual void onSubToolFinished(Tool* tool);

private:
    void startAt(int index);
    void stopRunning();

    std::string toolName;
    std::string toolDescription;
    Tool* currentTool = nullptr;
    int currentIndex = -1;
    std::vector<Tool*> subTools;
    bool anyWantsMouse = false;
    bool anyWantsKeys = false;
    bool restart;
    unsigned deactivations = 0;
};

// Measuring: one path-creation step, begun again after every path.
class MeasureTool : public ChainedTool {
public:
    explicit MeasureTool(bool freehand);
    void activate() override;
    void deactivate() override;
    // Draws the path being measured (or the last one finished, until a new
    // one begins), then the running step.
    void render(const Camera& camera) override;
    // The path being drawn, or the last one finished while no new one has
    // two points yet.
    const std::vector<Vector3f>& measuredPoints() const;
    // "Messen", translated in the context "Tool".
    static const std::string& toolTitle();

protected:
    void onSubToolFinished(Tool* tool) override;

private:
    std::vector<Vector3f> m_finished;
};

// A new user path: drawn, then edited.
class UserPathCreationTool : public ChainedTool {
public:
    explicit UserPathCreationTool(bool freehand);
    static const std::string& toolTitle();
};

// A user path put into firstSubToolInputPort(), edited.
class UserPathEditingTool : public ChainedTool {
public:
    explicit UserPathEditingTool(bool freehand);
    static const std::string& toolTitle();
};

} // namespace tools
