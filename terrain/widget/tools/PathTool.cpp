/*
 * Holds what the path tools share: the path, the class-wide hooks and the port that copies a path
 * from one tool to another. A transfer replaces the target's points and marks them changed, but
 * calls no hook and emits no signal. Edits are reported through notify() and the end of the work
 * through finish(); both call the path hook before emitting, so signal listeners run after the
 * hook's consumer has seen the path.
 */
#include "terrain/widget/tools/PathTool.h"

namespace tools {

Function2<void, const PointList&, bool>::Slot PathTool::pathChangedHook;
Function3<void, const PointList&, PointList&, bool>::Slot PathTool::drapeHook;
Function0<void>::Slot PathTool::pathCommittedHook;
Function2<float, float, float>::Slot PathTool::terrainHeightHook;

PathTool::PathDataPort::PathDataPort(PathTool* pathOwner)
    : owner(pathOwner)
{
    m_compatibleTypes.insert(PathType);
}

void PathTool::PathDataPort::transferTo(data::DataPort* target)
{
    if (!target || target->type() != PathType)
        return;
    auto* path = dynamic_cast<PathDataPort*>(target);
    if (!path || !path->owner || !owner)
        return;
    path->owner->points = owner->points;
    path->owner->pointsChanged = true;
}

// Name, description and help lines are kept as references, so they must outlive the tool.
PathTool::PathTool(const std::string& name, const std::string& description, const std::vector<HelpLine>& help)
    : port(this)
    , m_name(name)
    , m_description(description)
    , m_help(help)
{
    overlayCursor.kind = 7;
}

void PathTool::showHelpAndCursor()
{
    showHelpOverlay(m_name, m_help);
    setCursor(overlayCursor, true);
}

PathTool::~PathTool() = default;

void PathTool::mapPoints(const PointList& in, PointList& out, const std::function<Vector3f(float, float, float)>& map)
{
    // Sized first and then written by index, so in and out may be the same list.
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = map(in[i].x, in[i].y, in[i].z);
}

void PathTool::finish()
{
    if (pathChangedHook.isBound())
        pathChangedHook.call(points, true);
    finished.emit(this);
}

void PathTool::notify()
{
    if (pathChangedHook.isBound())
        pathChangedHook.call(points, false);
    changed.emit(this);
}

} // namespace tools
