#include "engine/lod/FrustumQuadtreeVisitor.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/GeoReferencedDatasetInterface.h"
#include "engine/lod/QuadtreeNode.h"
#include "foundation/PerformanceCounter.h"

#include <algorithm>

FrustumQuadtreeVisitor::FrustumQuadtreeVisitor(unsigned maxDepth)
    : QuadtreeVisitor(maxDepth)
    , m_refineTiming(perf::getTimingCounter("Traverse/needs refine time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION))
{
}

FrustumQuadtreeVisitor::~FrustumQuadtreeVisitor() = default;

bool FrustumQuadtreeVisitor::begin()
{
    nearDepth = kFarthest;
    farDepth = -kFarthest;
    refinementComplete = true;
    m_lastConsidered = nullptr;
    const Vector3d eye = camera.getEyePosition();
    camera.setNearFar(1.0, 2.0 * double(float(eye.length())) + 10000.0);
    const Vector3d direction = camera.getViewDirection().normalized();
    m_viewDirection = Vector3f(float(direction.x), float(direction.y), float(direction.z));
    m_viewOffset = float(direction.dot(eye));
    m_eye = eye;
    m_direction = direction;
    float px = 0.0f, py = 0.0f;
    camera.getPixelsPerUnitF(px, py, 1.0f);
    m_pixelsPerUnit = std::max(px, py);
    if (m_planeMasks.size() != m_maxDepth + 1)
        m_planeMasks.assign(m_maxDepth + 1, 0);
    m_planeMasks[0] = 15;
    if (stereo) {
        leftCamera = camera;
        leftCamera.setEyeOffset(-eyeSeparation / 2.0);
        leftCamera.setFocalLength(focalLength);
        rightCamera = camera;
        rightCamera.setEyeOffset(eyeSeparation / 2.0);
        rightCamera.setFocalLength(focalLength);
        m_leftFrustum = FrustumBoxTest(leftCamera);
        m_rightFrustum = FrustumBoxTest(rightCamera);
    } else {
        m_frustum = FrustumBoxTest(camera);
    }
    return true;
}

void FrustumQuadtreeVisitor::end()
{
    m_refineTiming.flush();
}

void FrustumQuadtreeVisitor::preChild(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode*, unsigned)
{
    if (level + 1 < m_planeMasks.size())
        m_planeMasks[level + 1] = m_planeMasks[level];
}

float FrustumQuadtreeVisitor::pixelsPerUnit() const
{
    return m_pixelsPerUnit;
}

bool FrustumQuadtreeVisitor::needsRefinement(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    SampledTiming::Scope scope(m_refineTiming);
    return criterionRefines(node);
}

bool FrustumQuadtreeVisitor::criterionRefines(const QuadtreeNode* node) const
{
    const float size = node->getWorldSampleSpacing();
    if (minSampleSpacing >= size)
        return false;
    const float ppu = pixelsPerUnit();
    if (!camera.isOrthographic())
        return node->distance < size * ppu / pixelError;
    return size * ppu >= pixelError;
}

namespace {

inline float smaller(float a, float b)
{
    return b < a ? b : a;
}
inline float larger(float a, float b)
{
    return b > a ? b : a;
}

// The first of the eight depths equal to value (0 when none is).
inline unsigned firstEqual(const float (&depth)[8], float value)
{
    unsigned mask = 0;
    for (unsigned k = 0; k < 8; ++k)
        mask |= unsigned(depth[k] == value) << k;
    return mask ? unsigned(__builtin_ctz(mask)) : 0u;
}

} // namespace

bool FrustumQuadtreeVisitor::consider(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    const Vector3f* box = node->getBoundingBox();
    // The nearest and the farthest corner, the first of equals: the extremes
    // by pairs, then the corner that has them (a chain of eight dependent
    // comparisons costs more than the eight products).
    float depth[8];
    for (unsigned k = 0; k < 8; ++k)
        depth[k] = m_viewDirection.dot(box[k]) - m_viewOffset;
    const float nearest = smaller(smaller(smaller(depth[0], depth[1]), smaller(depth[2], depth[3])),
        smaller(smaller(depth[4], depth[5]), smaller(depth[6], depth[7])));
    const float farthest = larger(larger(larger(depth[0], depth[1]), larger(depth[2], depth[3])),
        larger(larger(depth[4], depth[5]), larger(depth[6], depth[7])));
    node->distance = nearest;
    node->nearestCorner = firstEqual(depth, nearest);
    m_lastConsidered = node;
    m_lastFarCorner = firstEqual(depth, farthest);

    unsigned& mask = m_planeMasks[std::min<std::size_t>(level, m_planeMasks.size() - 1)];
    if (mask == 0)
        return true;
    if (!stereo)
        return m_frustum.test(box, mask);
    unsigned left = mask, right = mask;
    const bool leftVisible = m_leftFrustum.test(box, left);
    const bool rightVisible = m_rightFrustum.test(box, right);
    mask = left & right;
    return leftVisible || rightVisible;
}

void FrustumQuadtreeVisitor::visitInnerNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    node->isLeaf = 0;
    node->isInner = 1;
}

bool FrustumQuadtreeVisitor::visitLeafNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    const Vector3f* box = node->getBoundingBox();
    auto depthOf = [&](unsigned k) {
        const Vector3d corner(box[k].x, box[k].y, box[k].z);
        return float((corner - m_eye).dot(m_direction));
    };
    if (node == m_lastConsidered) {
        // consider found the nearest and the farthest corner of this node
        // just before; only those two are measured again, in double.
        nearDepth = std::min(nearDepth, depthOf(node->nearestCorner));
        farDepth = std::max(farDepth, depthOf(m_lastFarCorner));
    } else {
        for (unsigned k = 0; k < 8; ++k) {
            const float depth = depthOf(k);
            nearDepth = std::min(nearDepth, depth);
            farDepth = std::max(farDepth, depth);
        }
    }
    node->isLeaf = 1;
    node->isInner = 0;
    return true;
}

void FrustumQuadtreeVisitor::visitUnconsideredNode(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    node->isLeaf = 0;
    node->isInner = 0;
}

DatasetCullingVisitor::~DatasetCullingVisitor() = default;

void DatasetCullingVisitor::setDataset(GeoReferencedDatasetInterface* dataset)
{
    m_dataset = dataset;
    m_domain = dataset ? dataset->geoRefFactory() : nullptr;
}
