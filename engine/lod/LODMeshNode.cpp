/*
 * Ties the cells of a LOD-mesh quadtree to their dataset: boxes for culling, sample spacing for
 * refinement, requests for meshes, and a matrix that places each mesh in render space. The frame
 * is read once from the dataset and shared by the tree, each node holding a reference. cellBox
 * feeds both the corners and the transform, but they treat a missing box differently:
 * getBoundingBox falls back on the cell's footprint, while updateTransform gives up for the node's
 * lifetime. Requested meshes arrive through the node's slot, and releaseData has to run while the
 * node still holds its frame.
 */
#include "engine/lod/LODMeshNode.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/MatrixTransform.h"
#include "quadstore/RequesterSlot.h"
#include "terrain-support/BoundingBoxFile.h"

#include <algorithm>
#include <cmath>
#include <iostream>

// With a null dataset the members keep their defaults: channel -1 and an invalid render origin,
// which the nodes take as nothing to request and no transform to build.
LODMeshFrame::LODMeshFrame(LODMeshDatasetInterface* meshDataset)
    : dataset(meshDataset)
{
    if (!dataset)
        return;
    channel = dataset->channelIndex(LODMeshDataset::kChannel);
    if (const GeoRefFactory* domain = dataset->geoRefFactory()) {
        pixelSizeX = domain->georeference[0];
        pixelSizeY = domain->georeference[1];
        originX = domain->georeference[2];
        originY = domain->georeference[3];
    }
    boxLevels = dataset->boundingBoxes().levelCount();
    if (const CoordinateTransform* transform = dataset->coordinateTransform())
        renderOriginValid = transform->projectedToCartesian(Vector2d(originX, originY), 0.0, false, renderOrigin);
    // Whole metres: the origin is handed on as floats, which hold whole
    // numbers of this size exactly.
    renderOrigin = Vector3d(std::round(renderOrigin.x), std::round(renderOrigin.y), std::round(renderOrigin.z));
}

// The count starts at 1 for the creator, who must give that reference back too. It is a plain
// integer, so retain and release belong on one thread.
void LODMeshFrame::release()
{
    if (--m_references == 0)
        delete this;
}

LODMeshNode::LODMeshNode(std::uint32_t cx, std::uint32_t cy, std::uint32_t cl, LODMeshFrame* frame)
    : QuadtreeNode(cx, cy, cl)
    , m_frame(frame)
{
    if (m_frame)
        m_frame->retain();
}

LODMeshNode::~LODMeshNode()
{
    // Must come before the frame's release: releaseData reaches the dataset and channel through
    // m_frame, which the next call may delete.
    releaseData();
    if (m_frame)
        m_frame->release();
}

LODMesh* LODMeshNode::mesh() const
{
    return static_cast<LODMesh*>(loadRequesterSlot(m_meshSlot));
}

Transform* LODMeshNode::transform() const
{
    return m_transform.get();
}

// Writes min and max only when it returns true; getBoundingBox counts on its zeros surviving a
// failure. A single infinite or NaN value makes the whole box count as absent.
bool LODMeshNode::cellBox(float min[3], float max[3]) const
{
    if (!m_frame || !m_frame->dataset)
        return false;
    const LODMeshBoxTree& tree = m_frame->dataset->boundingBoxes();
    if (tree.empty())
        return false;
    float minXY[2], maxXY[2], minZ = 0, maxZ = 0;
    if (!getBox(tree, x, y, level, minXY, minZ, maxXY, maxZ))
        return false;
    const float values[6] = { minXY[0], minXY[1], minZ, maxXY[0], maxXY[1], maxZ };
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    min[0] = minXY[0];
    min[1] = minXY[1];
    min[2] = minZ;
    max[0] = maxXY[0];
    max[1] = maxXY[1];
    max[2] = maxZ;
    return true;
}

const Vector3f* LODMeshNode::getBoundingBox()
{
    // The corners are computed once and kept for the node's life, so later changes to the
    // dataset's boxes do not reach them.
    if (m_cornersDone)
        return m_corners;
    m_cornersDone = true;
    float min[3] = { 0, 0, 0 }, max[3] = { 0, 0, 0 };
    const CoordinateTransform* transform = m_frame && m_frame->dataset ? m_frame->dataset->coordinateTransform() : nullptr;
    if (!cellBox(min, max)) {
        // No box of its own: the cell's footprint with the root's heights.
        const GeoRefFactory* domain = m_frame && m_frame->dataset ? m_frame->dataset->geoRefFactory() : nullptr;
        if (domain) {
            const Vector2d a = domain->cellToProjected(x, y, level, 0.0f, 0.0f);
            const Vector2d b = domain->cellToProjected(x, y, level, 1.0f, 1.0f);
            min[0] = float(std::min(a.x, b.x) - m_frame->originX);
            max[0] = float(std::max(a.x, b.x) - m_frame->originX);
            min[1] = float(std::min(a.y, b.y) - m_frame->originY);
            max[1] = float(std::max(a.y, b.y) - m_frame->originY);
        }
        float rootMin[2], rootMax[2], z0 = 0, z1 = 0;
        if (m_frame && m_frame->dataset && !m_frame->dataset->boundingBoxes().empty())
            getBox(m_frame->dataset->boundingBoxes(), 0, 0, 0, rootMin, z0, rootMax, z1);
        // Without a box tree both heights stay 0, and a non-finite root height becomes 0 as well.
        min[2] = std::isfinite(z0) ? z0 : 0.0f;
        max[2] = std::isfinite(z1) ? z1 : 0.0f;
    }
    // A corner that does not convert must not stand in projected
    // coordinates among cartesian ones (culling and the depth range would
    // take it for a point far away): it takes the mean of the corners that
    // did convert, or the render origin when none did.
    bool converted[8] = {};
    Vector3d sum(0, 0, 0);
    int good = 0;
    for (int i = 0; i < 4; ++i) {
        // Boxes are relative to the channel's origin. Adding it in double keeps small offsets that
        // a float sum with a large projected coordinate would round away. For i = 2 this picks the
        // maximum x and the maximum y.
        const double px = double((i & 1) ? min[0] : max[0]) + (m_frame ? m_frame->originX : 0.0);
        const double py = double(i >= 2 ? max[1] : min[1]) + (m_frame ? m_frame->originY : 0.0);
        for (int k = 0; k < 2; ++k) {
            Vector3d point(px, py, k ? max[2] : min[2]);
            bool ok = true;
            // Without a transform the projected point itself becomes the corner and counts as
            // converted.
            if (transform)
                ok = transform->projectedToCartesian(Vector2d(px, py), k ? max[2] : min[2], false, point)
                    && std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
            converted[i + 4 * k] = ok;
            if (ok) {
                sum = sum + point;
                ++good;
            }
            m_corners[i + 4 * k] = Vector3f(float(point.x), float(point.y), float(point.z));
        }
    }
    // With 6 good corners, for example, the other two take sum / 6, replacing what the loop stored
    // for them.
    if (good < 8) {
        Vector3d standIn = good > 0 ? sum * (1.0 / good) : Vector3d(0, 0, 0);
        if (good == 0 && m_frame && m_frame->renderOriginValid)
            standIn = m_frame->renderOrigin;
        for (int c = 0; c < 8; ++c)
            if (!converted[c])
                m_corners[c] = Vector3f(float(standIn.x), float(standIn.y), float(standIn.z));
    }
    return m_corners;
}

float LODMeshNode::getWorldSampleSpacing() const
{
    if (!m_frame)
        return 0.0f;
    // A pixel size of 0.5 with 5 box levels gives 0.5 * 2^2 = 2 at level 2, 0.5 at level 4 and
    // 0.25 at level 5, where the signed casts let the exponent go negative.
    const double size = std::max(std::fabs(m_frame->pixelSizeX), std::fabs(m_frame->pixelSizeY));
    // Levels at or beyond the box tree's keep halving.
    return float(std::ldexp(size, int(m_frame->boxLevels) - 1 - int(level)));
}

// Bit 0 of idx picks the x half and bit 1 the y half: idx 3 of cell (5, 2) is (11, 5) one level
// down. An existing child is deleted first, so pointers to it must not be kept across this call.
bool LODMeshNode::createChild(unsigned idx)
{
    if (idx > 3)
        return false;
    delete children[idx];
    children[idx] = new LODMeshNode(2 * x + (idx & 1), 2 * y + ((idx >> 1) & 1), level + 1, m_frame);
    return true;
}

bool LODMeshNode::childExists(unsigned idx) const
{
    if (level <= 2)
        return true;
    // The channel test also guards the cast below, where -1 would turn into a huge unsigned index.
    if (!m_frame || !m_frame->dataset || m_frame->channel < 0)
        return false;
    return m_frame->dataset->hasCell(
        unsigned(m_frame->channel), 2 * x + (idx & 1), 2 * y + ((idx >> 1) & 1), level + 1);
}

bool LODMeshNode::hasChildren() const
{
    if (level < 2)
        return true;
    if (!m_frame || !m_frame->dataset || m_frame->channel < 0)
        return false;
    return m_frame->dataset->hasChildren(unsigned(m_frame->channel), x, y, level);
}

void LODMeshNode::requestData(float priority, bool waitInFrame)
{
    if (mesh() || !m_frame || !m_frame->dataset || m_frame->channel < 0)
        return;
    m_requested = true;
    // Counting stops at kMaxWaitFrames + 1, the first value at which awaitingMesh turns false, so
    // the counter cannot overflow. The request itself still goes out on later calls.
    if (m_waitFrames <= kMaxWaitFrames)
        ++m_waitFrames;
    m_frame->dataset->requestNode(unsigned(m_frame->channel), x, y, level, 0, &m_meshSlot, priority, waitInFrame);
}

void LODMeshNode::releaseData()
{
    if (LODMesh* held = mesh()) {
        // The GL objects go first, while the node still holds the mesh; after releaseNode the
        // pointer must not be used, hence the cleared slot.
        held->releaseGL();
        if (m_frame && m_frame->dataset && m_frame->channel >= 0)
            m_frame->dataset->releaseNode(unsigned(m_frame->channel), x, y, level, held);
        storeRequesterSlot(m_meshSlot, nullptr);
    }
    m_transform.reset();
}

// Fits an affine matrix to four converted points: the box's minimum corner and one step from it
// along x, height and y. Between and beyond those points it is a linear approximation of the
// conversion. releaseData drops the matrix but not the failure flag, so a node that failed once
// does not try again.
Transform* LODMeshNode::updateTransform()
{
    if (m_transform || m_transformFailed)
        return m_transform.get();
    const CoordinateTransform* convert = m_frame && m_frame->dataset ? m_frame->dataset->coordinateTransform() : nullptr;
    float min[3], max[3];
    // A non-null convert implies a frame, so the tests after it can dereference m_frame.
    if (!convert || !m_frame->renderOriginValid || !cellBox(min, max)) {
        m_transformFailed = true;
        return nullptr;
    }
    const double ox = m_frame->originX, oy = m_frame->originY;
    // A flat box (zero extent on an axis) takes a step of one unit on that
    // axis, so that its direction stays a finite unit direction.
    const double dx = max[0] > min[0] ? double(max[0]) - min[0] : 1.0;
    const double dy = max[1] > min[1] ? double(max[1]) - min[1] : 1.0;
    const double dz = max[2] > min[2] ? double(max[2]) - min[2] : 1.0;
    // For a box with heights 120 to 120, dz is 1 and the third point is taken at 121.
    const double points[4][3] = {
        { min[0] + ox, min[1] + oy, min[2] },
        { min[0] + dx + ox, min[1] + oy, min[2] },
        { min[0] + ox, min[1] + oy, min[2] + dz },
        { min[0] + ox, min[1] + dy + oy, min[2] },
    };
    Vector3d p[4];
    for (int i = 0; i < 4; ++i) {
        Vector3d out;
        if (!convert->projectedToCartesian(Vector2d(points[i][0], points[i][1]), points[i][2], false, out)
            || !std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) {
            std::cerr << "Error determining LODMeshNode transform in cell " << x << "," << y << "@" << level
                      << std::endl;
            m_transformFailed = true;
            return nullptr;
        }
        // Subtracted in double before anything is narrowed to float, so the large shared part of
        // the coordinates costs no precision.
        p[i] = out - m_frame->renderOrigin;
    }
    // Each difference divided by its step is the render-space change per dataset unit: a box 50
    // wide in x gives ex = (p[1] - p[0]) / 50.
    const Vector3d ex = (p[1] - p[0]) * (1.0 / dx);
    const Vector3d ez = (p[2] - p[0]) * (1.0 / dz);
    const Vector3d ey = (p[3] - p[0]) * (1.0 / dy);
    // Vertices are relative to the channel's origin, not to the box, so the box minimum's own
    // contribution is taken off; the matrix then maps that corner to p[0].
    const Vector3d t = p[0] - (ex * double(min[0]) + ey * double(min[1]) + ez * double(min[2]));
    // The height axis ez comes second because the dataset's frame is ordered x, height, y.
    const Matrix4f matrix(float(ex.x), float(ex.y), float(ex.z), 0.0f, float(ez.x), float(ez.y), float(ez.z), 0.0f,
        float(ey.x), float(ey.y), float(ey.z), 0.0f, float(t.x), float(t.y), float(t.z), 1.0f);
    const Vector3f origin(float(m_frame->renderOrigin.x), float(m_frame->renderOrigin.y),
        float(m_frame->renderOrigin.z));
    m_transform = std::make_unique<RelativeMatrixTransform>(matrix, origin);
    return m_transform.get();
}
