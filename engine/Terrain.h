#pragma once
// The terrain render stage as the terrain engine's frame and queries see it:
// its earth model, how many triangles it drew, whether it wants another
// frame, a redraw of its current cut for another camera and the height
// range of a position.
// The engine adds each terrain to its scene three times (passes 0, 1, 2).
// The quadtree refinement, the dataset and the drawing come with the terrain
// renderer; until then a Terrain draws nothing.
//
// GUI/GL thread only.

#include "engine/Datum.h"
#include "engine/RenderStage.h"
#include "foundation/Vector.h"

class Terrain : public RenderStage {
public:
    Terrain();
    ~Terrain() override;

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;

    // Triangles of the cells drawn in the last render.
    virtual unsigned getTriangleCount() const;
    // True while refinement or drawing of the cut is incomplete.
    virtual bool needsRedraw() const;
    // The earth model of the terrain's dataset; all zero without one.
    virtual Datum getDatum() const;
    // Draws the current cut again for another camera, without refining.
    virtual void renderSubWindow(const Camera& camera);
    // The lowest and highest height at a world position; answers true and
    // leaves min and max as they were.
    virtual bool getBBoxMinMaxHeight(const Vector3f& position, float& minHeight, float& maxHeight);
};
