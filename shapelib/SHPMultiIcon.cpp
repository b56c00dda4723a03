/*
 * Collects icons for drawing and merges those whose anchors fall into the same cell of a 3D grid.
 * The list's add turns an anchor into a cell key: the first mergeable icon of a cell is wrapped in
 * a multi-icon, which the cell map owns and the entry list points to, and later icons join it
 * there. Drawing sorts the entries by depth when needed, then draws them singly or through a
 * batch. A multi-icon lays out its rows by moving its own offset before it draws each icon.
 */
#include "shapelib/SHPMultiIcon.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace shp {

namespace {

// A new spacing acts on icons added from then on; keys already in a list's cell map are not
// recomputed.
int g_iconSnapDistance = 1;

bool iconSnapEnabledSetting() { return keys::iconSnapEnabled.get(); }

// Sorting key of a depth: a depth that is not a number sorts first, so
// that the order stays a strict one.
double sortDepth(const SHPRenderableIcon* icon)
{
    const double d = icon->getDepth();
    return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d;
}

} // namespace

int iconSnapDistance() { return g_iconSnapDistance; }
void setIconSnapDistance(int distance) { g_iconSnapDistance = distance; }

int snapDistanceFromSetting(double value)
{
    // The bounds lie one beyond the int range because the cast drops the fraction: 2147483647.5
    // still gives 2147483647, while 2147483648.0 would overflow and gives 1.
    if (!std::isfinite(value) || value >= double(std::numeric_limits<int>::max()) + 1.0
        || value <= double(std::numeric_limits<int>::min()) - 1.0)
        return 1;
    return int(value);
}

int configuredIconSnapDistance()
{
    try {
        return snapDistanceFromSetting(keys::iconSnapDistance.get());
    } catch (const std::exception& e) {
        logging::error() << e.what() << "; icons are merged in cells of 1";
        return 1;
    }
}

SHPMultiIcon::SHPMultiIcon(SHPRenderableIcon* first)
    : m_icons { first }
{
}

SHPMultiIcon::~SHPMultiIcon() = default;

bool SHPMultiIcon::contains(const SHPRenderableIcon* icon) const
{
    if (!icon)
        return false;
    const std::wstring name = icon->mergeName();
    const std::string image = icon->mergeImage();
    return std::any_of(m_icons.begin(), m_icons.end(), [&](const SHPRenderableIcon* held) {
        return held == icon || (held->mergeName() == name && held->mergeImage() == image);
    });
}

void SHPMultiIcon::render(const float modelView[16], SHPRenderableIcon* placement)
{
    // A lone icon skips the row layout, so its offset stays zero.
    if (m_icons.size() == 1) {
        m_icons.front()->render(modelView, placement ? placement : this);
        return;
    }
    // Two divisions, both rounded up, spread the icons evenly over the rows: 6 icons at a capacity
    // of 5 make 2 rows of 3, and 11 make rows of 4, 4 and 3.
    const std::size_t n = m_icons.size();
    const std::size_t capacity = std::size_t(m_rowCapacity);
    const std::size_t rows = (n + capacity - 1) / capacity;
    const std::size_t perRow = (n + rows - 1) / rows;
    m_offset[1] = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t first = r * perRow;
        if (first >= n)
            break;
        m_offset[1] += renderRow(modelView, first, std::min(first + perRow, n));
    }
    // Outside the layout getLayoutOffset must report no shift.
    m_offset[0] = m_offset[1] = 0.0f;
}

float SHPMultiIcon::renderRow(const float modelView[16], std::size_t first, std::size_t end)
{
    std::vector<float> widths;
    float total = 0.0f, rowHeight = 0.0f;
    for (std::size_t i = first; i < end; ++i) {
        float w = 0.0f, h = 0.0f;
        m_icons[i]->iconExtent(w, h);
        widths.push_back(w);
        total += w + m_spacing;
        rowHeight = std::max(rowHeight, h);
    }
    // The widths are summed before drawing because the row's start depends on them. Two icons 10
    // wide with a spacing of 5 add up to 30, so the row starts at -15 and the icons are drawn at
    // -10 and 5.
    m_offset[0] = -total / 2.0f;
    for (std::size_t i = first; i < end; ++i) {
        const float w = widths[i - first];
        m_offset[0] += w / 2.0f;
        m_icons[i]->render(modelView, this);
        m_offset[0] += w / 2.0f + m_spacing;
    }
    return rowHeight;
}

// ---- the render list ----

SHPIconRenderList::SHPIconRenderList()
    : SHPIconRenderList(iconSnapEnabledSetting())
{
}

SHPIconRenderList::SHPIconRenderList(bool snapping)
    : m_snapping(snapping)
{
}

SHPIconRenderList::~SHPIconRenderList() { reset(); }

void SHPIconRenderList::reset()
{
    // Entries may point to multi-icons that the cell map owns, so both are emptied together.
    m_entries.clear();
    m_cells.clear();
    m_sorted = true;
}

// Returns false and leaves the key alone when a coordinate is not finite or its cell number does
// not fit an int; add then lists the icon unmerged.
bool SHPIconRenderList::cellOf(const float position[3], int snapDistance, CellKey& key)
{
    const double cell = snapDistance > 1 ? double(snapDistance) : 1.0;
    int out[3];
    for (int i = 0; i < 3; ++i) {
        // Truncation goes towards zero: with a spacing of 10, 12 and 19 share cell 1, and -9 and 9
        // share cell 0.
        const double q = std::trunc(double(position[i]) / cell);
        if (!std::isfinite(q) || q > double(std::numeric_limits<int>::max())
            || q < double(std::numeric_limits<int>::min()))
            return false;
        out[i] = int(q);
    }
    key = CellKey { out[0], out[1], out[2] };
    return true;
}

void SHPIconRenderList::add(SHPRenderableIcon* icon)
{
    if (!icon)
        return;
    CellKey key {};
    if (m_snapping && icon->isMergeable() && cellOf(icon->getAnchor(), iconSnapDistance(), key)) {
        auto found = m_cells.find(key);
        if (found != m_cells.end()) {
            // The multi-icon is in the entries already, so the newcomer only joins it, and one
            // with a known name and image is dropped.
            if (!found->second->contains(icon))
                found->second->add(icon);
            m_sorted = false;
            return;
        }
        auto merged = std::make_unique<SHPMultiIcon>(icon);
        icon = merged.get();
        m_cells.emplace(key, std::move(merged));
    }
    m_entries.push_back(icon);
    m_sorted = false;
}

const std::vector<SHPRenderableIcon*>& SHPIconRenderList::sortedEntries()
{
    if (!m_sorted) {
        // Ascending depth is far to near, as depthRange takes distance to be the negated depth.
        std::sort(m_entries.begin(), m_entries.end(),
            [](const SHPRenderableIcon* a, const SHPRenderableIcon* b) { return sortDepth(a) < sortDepth(b); });
        m_sorted = true;
    }
    return m_entries;
}

bool SHPIconRenderList::depthRange(float& nearDistance, float& farDistance) const
{
    nearDistance = farDistance = 0.0f;
    if (m_entries.empty())
        return false;
    double nearest = -m_entries.front()->getDepth(), farthest = nearest;
    for (const SHPRenderableIcon* icon : m_entries) {
        nearest = std::min(nearest, -icon->getDepth());
        farthest = std::max(farthest, -icon->getDepth());
    }
    nearDistance = float(nearest);
    farDistance = float(farthest);
    return !(nearDistance == 0.0f && farDistance == 0.0f);
}

void SHPIconRenderList::render(const float modelView[16])
{
    GLint mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    if (!m_batching || pickIsActive() || mode != GL_RENDER) {
        // Picking names each icon: one by one.
        for (SHPRenderableIcon* icon : sortedEntries())
            icon->render(modelView, icon);
        return;
    }
    m_batch.begin();
    for (SHPRenderableIcon* icon : sortedEntries())
        if (!icon->addToBatch(modelView, m_batch))
            m_batch.addBarrier(icon);
    m_batch.draw(modelView);
}

} // namespace shp
