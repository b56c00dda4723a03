#pragma once
// The path tools: PathCreationTool draws a path on the terrain point by
// point (or freehand, while the left button is held), PathEditingTool
// selects, drags, lifts, inserts and deletes the control points of a path.
// Both hold the path as world points (earth-centred cartesian metres) and
// hand it on through their data port (type 1).
//
//   tools::PathCreationTool creation(false);
//   tools::PathEditingTool editing(false);
//   creation.outputPort()->connect(editing.inputPort());
//   ... the user draws; creation.finished ...
//   creation.outputPort()->sendToConnected();   // the path, to edit
//
// The class-wide hooks let a consumer follow the path: pathChangedHook
// after every change (finished false) and when the user ends the tool
// (finished true); drapeHook lays a path over the terrain (the editing
// tool's insertion on a segment needs it); terrainHeightHook gives the
// terrain height at a latitude and longitude in degrees (without it the
// editing tool leaves its points where they are). Every hook may be unbound.
//
// The tools are driven by handleMouseEvent alone (window coordinates from
// the bottom left, the pick and project of the tool mouse record). GUI
// thread only; the hooks are not guarded.

#include "foundation/Function.h"
#include "terrain/widget/tools/DataPort.h"
#include "terrain/base/tools/Tool.h"
#include "terrain/widget/tools/ToolSettings.h"

#include <functional>
#include <string>
#include <vector>

namespace tools {

using PointList = std::vector<Vector3f>;

class PathTool : public Tool {
public:
    class PathDataPort : public data::DataPort {
    public:
        enum { PathType = 1 };
        explicit PathDataPort(PathTool* owner);
        int type() const override { return PathType; }
        // A path port's owner gets a copy of the path (and rebuilds its
        // display points); other ports get nothing.
        void transferTo(data::DataPort* port) override;
        PathTool* owner;
    };

    // name and description as the tool gives them (name() is also the help
    // overlay's title); the cursor is the path tools' (kind 7).
    PathTool(const std::string& name, const std::string& description, const std::vector<HelpLine>& help);
    ~PathTool() override;

    const std::string& name() const override { return m_name; }
    const std::string& description() const override { return m_description; }

    data::DataPort* inputPort() override { return &port; }
    data::DataPort* outputPort() override { return &port; }
    bool wantsMouseEvents() const override { return true; }
    bool wantsKeyEvents() const override { return false; }
    void handleKeyEvent(int, int, int, int, int) override { }

    // out becomes the points mapped one by one through the function.
    static void mapPoints(
        const PointList& points, PointList& out, const std::function<Vector3f(float, float, float)>& map);

    static Function2<void, const PointList&, bool>::Slot pathChangedHook;
    static Function3<void, const PointList&, PointList&, bool>::Slot drapeHook;
    // Called by whoever stores a newly drawn path, not by the tools.
    static Function0<void>::Slot pathCommittedHook;
    static Function2<float, float, float>::Slot terrainHeightHook;

    PathDataPort port;
    PointList points;
    // One display point per control point, never below the terrain (the
    // editing tool's).
    PointList surfacePoints;
    // points changed since surfacePoints was built.
    bool pointsChanged = false;

protected:
    // The path hook (finished false), then changed.
    void notify();
    // The path hook (finished true), then finished.
    void finish();
    // The tool's help overlay and cursor, on activation.
    void showHelpAndCursor();

private:
    const std::string& m_name;
    const std::string& m_description;
    const std::vector<HelpLine>& m_help;
};

} // namespace tools
