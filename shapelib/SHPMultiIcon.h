#pragma once
// Crowded icons merged into one: the icon render list (SHPIconRenderList)
// makes a multi-icon for the first mergeable icon of a grid cell and adds
// the cell's later icons to it. It stands in the list like one icon, with
// the depth and anchor of its first icon, and draws its icons side by side
// in centred rows of at most five around that anchor, each row one row
// height above the one before.
//
// GUI/GL thread only.

#include "shapelib/SHPIcon.h"

#include <vector>

namespace shp {

// The process-wide grid spacing of merged icons (scene units, whole
// numbers): the layer tree sets it from ICON_SNAP_DISTANCE; 1 at start.
int iconSnapDistance();
void setIconSnapDistance(int distance);
// ICON_SNAP_DISTANCE as the whole number the grid uses: truncated towards
// zero, and 1 for a value that is not finite or does not fit an int.
int snapDistanceFromSetting(double value);
// ICON_SNAP_DISTANCE of the process-wide store, made whole; a value that
// does not read as a number is logged and gives 1.
int configuredIconSnapDistance();

class SHPMultiIcon : public SHPRenderableIcon {
public:
    explicit SHPMultiIcon(SHPRenderableIcon* first);
    ~SHPMultiIcon() override;

    void add(SHPRenderableIcon* icon) { m_icons.push_back(icon); }
    // Whether an icon of an object with the same name and icon image as
    // the given one's is merged already.
    bool contains(const SHPRenderableIcon* icon) const;

    void render(const float modelView[16], SHPRenderableIcon* placement) override;
    double getDepth() const override { return m_icons.front()->getDepth(); }
    const float* getAnchor() const override { return m_icons.front()->getAnchor(); }
    // A single icon keeps its line to the ground; merged ones draw none.
    bool hasPoleLine() const override { return m_icons.size() == 1 && m_icons.front()->hasPoleLine(); }
    void getLayoutOffset(float& x, float& y) const override
    {
        x = m_offset[0];
        y = m_offset[1];
    }

    const std::vector<SHPRenderableIcon*>& icons() const { return m_icons; }
    float spacing() const { return m_spacing; }
    int rowCapacity() const { return m_rowCapacity; }

private:
    // Lays out icons [first, end) as one row at the current row offset;
    // returns the row's height.
    float renderRow(const float modelView[16], std::size_t first, std::size_t end);

    float m_offset[2] = { 0.0f, 0.0f };
    float m_spacing = 5.0f;
    int m_rowCapacity = 5;
    std::vector<SHPRenderableIcon*> m_icons;
};

} // namespace shp
