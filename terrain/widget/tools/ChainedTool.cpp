// GLEW before anything that may bring gl.h.
#include <GL/glew.h>

#include "terrain/widget/tools/ChainedTool.h"

#include "engine/gl/Camera.h"

#include "terrain/widget/tools/DataPort.h"
#include "terrain/widget/tools/PathCreationTool.h"
#include "terrain/widget/tools/PathEditingTool.h"


namespace tools {

// A null entry ends the list for good: from { A, null, B } the chain keeps A and deletes B. Of 17
// entries the last is deleted, since 16 are taken at most.
ChainedTool::ChainedTool(
    const std::string& name, const std::string& description, bool restartAfterLast, std::initializer_list<Tool*> tools)
    : toolName(name)
    , toolDescription(description)
    , restart(restartAfterLast)
{
    int count = 0;
    bool ended = false;
    for (Tool* tool : tools) {
        if (!tool)
            ended = true;
        if (ended || count >= MaxSubTools) {
            delete tool; // not taken: the chain is full or ended
            continue;
        }
        try {
            addTool(tool);
        } catch (...) {
            // A tool whose port is refused is not in subTools yet, so it is deleted apart from the
            // others. A constructor that throws gets no destructor call, so the tools taken before
            // it must be deleted here too.
            delete tool;
            for (Tool* sub : subTools)
                delete sub;
            subTools.clear();
            throw;
        }
        ++count;
    }
}

ChainedTool::~ChainedTool()
{
    for (Tool* tool : subTools)
        delete tool;
}

void ChainedTool::addTool(Tool* tool)
{
    if (!tool)
        return;
    if (tool->wantsMouseEvents())
        anyWantsMouse = true;
    if (tool->wantsKeyEvents())
        anyWantsKeys = true;
    // Runs from the constructor too, where the virtual call reaches ChainedTool::deactivate and
    // not an override such as MeasureTool's.
    deactivated.emit(this);
    deactivate();
    // Linked before push_back, while back() is still the predecessor; a refused port throws here
    // and leaves the list as it was.
    if (tool->outputPort() && !subTools.empty() && subTools.back()->outputPort())
        subTools.back()->outputPort()->connect(tool->outputPort());
    subTools.push_back(tool);
    tool->finished.connect(this, &ChainedTool::onSubToolFinished);
    tool->changed.connect(&changed, false);
    tool->activeChanged.connect(&activeChanged, false);
    tool->cursorChanged.connect(&cursorChanged, false);
}

void ChainedTool::stopRunning()
{
    if (currentTool) {
        Tool* running = currentTool;
        running->deactivated.emit(running);
        running->deactivate();
    }
    currentTool = nullptr;
    currentIndex = -1;
}

// The index must name an existing sub-tool and the previous one must be stopped already. Index and
// pointer are set before the signal so that its listeners find the new sub-tool running.
void ChainedTool::startAt(int index)
{
    currentIndex = index;
    currentTool = subTools[std::size_t(index)];
    currentTool->activated.emit(currentTool);
    currentTool->activate();
}

void ChainedTool::activate()
{
    stopRunning();
    if (!subTools.empty())
        startAt(0);
}

void ChainedTool::deactivate()
{
    ++deactivations;
    stopRunning();
}

data::DataPort* ChainedTool::inputPort()
{
    return subTools.empty() ? nullptr : subTools.back()->outputPort();
}

data::DataPort* ChainedTool::outputPort()
{
    return subTools.empty() ? nullptr : subTools.back()->outputPort();
}

data::DataPort* ChainedTool::firstSubToolInputPort()
{
    return subTools.empty() ? nullptr : subTools.front()->outputPort();
}

data::DataPort* ChainedTool::firstSubToolOutputPort()
{
    return firstSubToolInputPort();
}

void ChainedTool::render(const Camera& camera)
{
    if (currentTool)
        currentTool->render(camera);
}

void ChainedTool::handleKeyEvent(int type, int key, int x, int y, int state)
{
    if (currentTool && currentTool->wantsKeyEvents())
        currentTool->handleKeyEvent(type, key, x, y, state);
}

void ChainedTool::handleMouseEvent(
    int type, int button, int x, int y, int state, const PickFunction& pick, const ProjectFunction& project)
{
    if (currentTool && currentTool->wantsMouseEvents())
        currentTool->handleMouseEvent(type, button, x, y, state, pick, project);
}

void ChainedTool::onSubToolFinished(Tool*)
{
    if (!currentTool)
        return;
    // With two sub-tools, index 0 gives 1 < 2 and the second one starts; at index 1, 2 < 2 fails
    // and the chain finishes.
    if (currentIndex + 1 < int(subTools.size())) {
        // The result is sent before stopRunning deactivates the sub-tool that holds it.
        if (data::DataPort* port = currentTool->outputPort())
            port->sendToConnected();
        // Worked out first, since stopRunning sets currentIndex to -1.
        const int next = currentIndex + 1;
        stopRunning();
        startAt(next);
        changed.emit(this);
        return;
    }
    stopRunning();
    // A listener that deactivates the chain on finished ends it for good.
    const unsigned before = deactivations;
    finished.emit(this);
    // Nothing runs while finished is emitted, so currentTool alone cannot show that a listener
    // deactivated the chain; the changed count does. A listener that activated the chain has set
    // currentTool, and the second start is left out.
    if (restart && !subTools.empty() && !currentTool && deactivations == before)
        startAt(0);
}

MeasureTool::MeasureTool(bool freehand)
    : ChainedTool(toolTitle(), translatedToolText("Tool zum Messen von Pfaden."), true, { new PathCreationTool(freehand) })
{
    for (Tool* tool : tools())
        tool->setOverlayCursorShape(5);
}

void MeasureTool::activate()
{
    m_finished.clear();
    ChainedTool::activate();
}

void MeasureTool::deactivate()
{
    m_finished.clear();
    ChainedTool::deactivate();
}

// Copies the points before the base class stops and restarts the sub-tool. The restart goes
// through startAt, not activate, so it does not clear m_finished; a path of fewer than two points
// leaves the earlier one in place.
void MeasureTool::onSubToolFinished(Tool* tool)
{
    // The path stays on screen after the double click that ends it.
    if (auto* creation = dynamic_cast<PathTool*>(runningTool()))
        if (creation->points.size() >= 2)
            m_finished = creation->points;
    ChainedTool::onSubToolFinished(tool);
}

// With no point or one drawn so far this is the last finished path, from two points on the live
// one. The reference follows later changes, so copy the points to keep them.
const std::vector<Vector3f>& MeasureTool::measuredPoints() const
{
    auto* creation = dynamic_cast<PathTool*>(runningTool());
    if (creation && creation->points.size() >= 2)
        return creation->points;
    return m_finished;
}

void MeasureTool::render(const Camera& camera)
{
    // The measured path, over the terrain so that no hill hides it.
    const std::vector<Vector3f>& points = measuredPoints();
    if (points.size() >= 2) {
        Camera own(camera);
        own.update();
        own.apply();
        glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDepthMask(GL_FALSE);
        glLineWidth(3.0f);
        glColor3f(1.0f, 0.85f, 0.0f);
        glBegin(GL_LINE_STRIP);
        for (const Vector3f& p : points)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
        glPointSize(7.0f);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_POINTS);
        for (const Vector3f& p : points)
            glVertex3f(p.x, p.y, p.z);
        glEnd();
        glPopAttrib();
        // own.apply() replaced the caller's camera; it is put back before the sub-tool draws.
        camera.apply();
    }
    ChainedTool::render(camera);
}

const std::string& MeasureTool::toolTitle()
{
    return translatedToolText("Messen");
}

// The base constructor links the two ports, which lets the drawn path reach the editing step when
// drawing finishes. Without restart the chain stays idle after editing until it is activated
// again.
UserPathCreationTool::UserPathCreationTool(bool freehand)
    : ChainedTool(toolTitle(), translatedToolText("Tool zum Erzeugen von neuen Benutzerpfaden."), false,
        { new PathCreationTool(freehand), new PathEditingTool(freehand) })
{
    for (Tool* tool : tools())
        tool->setOverlayCursorShape(7);
}

const std::string& UserPathCreationTool::toolTitle()
{
    return translatedToolText("Benutzerpfad erzeugen");
}

UserPathEditingTool::UserPathEditingTool(bool freehand)
    : ChainedTool(toolTitle(), translatedToolText("Tool zum Bearbeiten von Benutzerpfaden."), false,
        { new PathEditingTool(freehand) })
{
    for (Tool* tool : tools())
        tool->setOverlayCursorShape(7);
}

const std::string& UserPathEditingTool::toolTitle()
{
    return translatedToolText("Benutzerpfad bearbeiten");
}

} // namespace tools
