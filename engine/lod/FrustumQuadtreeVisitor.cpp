/*
 * Decides, node by node, whether a quadtree box is in view and whether it needs refining, and
 * collects the depth range of the leaves. begin derives the view direction, offset and frustum
 * tests from the camera, so it must run before the traversal. consider then stores each node's
 * nearest depth, which needsRefinement reads, and remembers the far corner for visitLeafNode. One
 * plane mask per level carries the frustum planes still to be tested from a node to its children.
 * A second, small visitor keeps a dataset together with its geo-reference factory.
 */
#include "engine/lod/FrustumQuadtreeVisitor.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/GeoReferencedDatasetInterface.h"
#include "engine/lod/QuadtreeNode.h"
#include "foundation/PerformanceCounter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

FrustumQuadtreeVisitor::FrustumQuadtreeVisitor(unsigned maxDepth)
    : QuadtreeVisitor(maxDepth)
    , m_refineTiming(perf::getTimingCounter("Traverse/needs refine time", 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION))
{
}

FrustumQuadtreeVisitor::~FrustumQuadtreeVisitor() = default;

bool FrustumQuadtreeVisitor::begin()
{
    // An inverted range, so the first leaf visited sets both ends.
    nearDepth = kFarthest;
    farDepth = -kFarthest;
    refinementComplete = true;
    m_lastConsidered = nullptr;
    const Vector3d eye = camera.getEyePosition();
    // The far plane grows with the eye's distance from the origin: 6,400,000 gives 12,810,000.
    // This comes before the stereo cameras are copied, so they take over the same planes.
    camera.setNearFar(1.0, 2.0 * double(float(eye.length())) + 10000.0);
    const Vector3d direction = camera.getViewDirection().normalized();
    m_viewDirection = Vector3f(float(direction.x), float(direction.y), float(direction.z));
    // With the offset taken once, a corner's depth is its dot product with the direction minus
    // this value.
    m_viewOffset = float(direction.dot(eye));
    m_eye = eye;
    m_direction = direction;
    float px = 0.0f, py = 0.0f;
    camera.getPixelsPerUnitF(px, py, 1.0f);
    m_pixelsPerUnit = std::max(px, py);
    if (m_planeMasks.size() != m_maxDepth + 1)
        m_planeMasks.assign(m_maxDepth + 1, 0);
    // Four set bits: the root starts with four planes to test.
    m_planeMasks[0] = 15;
    // consider picks its frustums by the same flag, so stereo must not change between begin and
    // the end of the traversal.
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
    // consider narrows the mask of its own level in place, so the copy has to be made afresh for
    // each child; otherwise a child would start with what its sibling's test left. The deepest
    // level has no entry below it.
    if (level + 1 < m_planeMasks.size())
        m_planeMasks[level + 1] = m_planeMasks[level];
}

bool FrustumQuadtreeVisitor::needsRefinement(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode* node)
{
    SampledTiming::Scope scope(m_refineTiming);
    // Uses the distance that consider stored in the node, so the node must have been considered
    // for the current view.
    return criterionRefines(node->getWorldSampleSpacing(), node->distance);
}

namespace {

// The nearest and the farthest of eight view-depths and the first corner
// that has each, without a chain of dependent comparisons.
struct DepthRange {
    float nearest, farthest;
    unsigned nearestCorner, farthestCorner;
};

#if defined(__SSE2__)
// Returns the lowest and highest signed depth of the eight corners along the direction; corners
// behind the eye have negative depths. Among equal depths the lowest corner number wins, as in the
// scalar version below.
inline DepthRange depthRange(const Vector3f* box, const Vector3f& direction, float offset)
{
    // Four corners at a time, each coordinate in a register of its own: the
    // twelve floats of four corners, loaded in three, shuffled apart.
    static_assert(sizeof(Vector3f) == 3 * sizeof(float), "corners are packed");
    auto depths = [&](const Vector3f* c) {
        const float* f = &c[0].x;
        const __m128 a = _mm_loadu_ps(f); // x0 y0 z0 x1
        const __m128 b = _mm_loadu_ps(f + 4); // y1 z1 x2 y2
        const __m128 d = _mm_loadu_ps(f + 8); // z2 x3 y3 z3
        const __m128 bd = _mm_shuffle_ps(b, d, _MM_SHUFFLE(2, 1, 3, 2)); // x2 y2 x3 y3
        const __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1)); // y0 z0 y1 z1
        const __m128 x = _mm_shuffle_ps(a, bd, _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 y = _mm_shuffle_ps(ab, bd, _MM_SHUFFLE(3, 1, 2, 0));
        const __m128 z = _mm_shuffle_ps(ab, d, _MM_SHUFFLE(3, 0, 3, 1));
        const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(direction.x)),
                                          _mm_mul_ps(y, _mm_set1_ps(direction.y))),
            _mm_mul_ps(z, _mm_set1_ps(direction.z)));
        return _mm_sub_ps(sum, _mm_set1_ps(offset));
    };
    const __m128 low = depths(box);
    const __m128 high = depths(box + 4);
    __m128 nearest = _mm_min_ps(low, high);
    // Swapping neighbouring lanes and then the two halves spreads the minimum of all eight depths
    // into every lane, so that one comparison per register can find its corner.
    nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(2, 3, 0, 1)));
    nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(1, 0, 3, 2)));
    __m128 farthest = _mm_max_ps(low, high);
    farthest = _mm_max_ps(farthest, _mm_shuffle_ps(farthest, farthest, _MM_SHUFFLE(2, 3, 0, 1)));
    farthest = _mm_max_ps(farthest, _mm_shuffle_ps(farthest, farthest, _MM_SHUFFLE(1, 0, 3, 2)));
    // Bit k stands for corner k, with the second four shifted up by 4. The lowest set bit is the
    // first match: a mask of binary 100100 gives corner 2.
    const unsigned nearMask = unsigned(_mm_movemask_ps(_mm_cmpeq_ps(low, nearest)))
        | unsigned(_mm_movemask_ps(_mm_cmpeq_ps(high, nearest))) << 4;
    const unsigned farMask = unsigned(_mm_movemask_ps(_mm_cmpeq_ps(low, farthest)))
        | unsigned(_mm_movemask_ps(_mm_cmpeq_ps(high, farthest))) << 4;
    // No corner equals an extreme only when a depth is not a number.
    return DepthRange { _mm_cvtss_f32(nearest), _mm_cvtss_f32(farthest),
        nearMask ? unsigned(__builtin_ctz(nearMask)) : 0u, farMask ? unsigned(__builtin_ctz(farMask)) : 0u };
}
#else
inline DepthRange depthRange(const Vector3f* box, const Vector3f& direction, float offset)
{
    float depth[8];
    for (unsigned k = 0; k < 8; ++k)
        depth[k] = direction.dot(box[k]) - offset;
    DepthRange range { depth[0], depth[0], 0, 0 };
    for (unsigned k = 1; k < 8; ++k) {
        // The strict comparison keeps the first of several equal corners.
        if (depth[k] < range.nearest) {
            range.nearest = depth[k];
            range.nearestCorner = k;
        }
        if (depth[k] > range.farthest) {
            range.farthest = depth[k];
            range.farthestCorner = k;
        }
    }
    return range;
}
#endif

} // namespace

bool FrustumQuadtreeVisitor::consider(std::uint32_t, std::uint32_t, std::uint32_t level, QuadtreeNode* node)
{
    const Vector3f* box = node->getBoundingBox();
    const DepthRange range = depthRange(box, m_viewDirection, m_viewOffset);
    // Stored before the frustum test, so culled nodes get a distance too. This is a depth along
    // the view direction, not the straight-line distance to the eye.
    node->distance = range.nearest;
    node->nearestCorner = range.nearestCorner;
    m_lastConsidered = node;
    m_lastFarCorner = range.farthestCorner;

    // Levels beyond the table share its last entry.
    unsigned& mask = m_planeMasks[std::min<std::size_t>(level, m_planeMasks.size() - 1)];
    // No plane is left to test, so the box counts as visible without a test.
    if (mask == 0)
        return true;
    if (!stereo)
        return m_frustum.test(box, mask);
    unsigned left = mask, right = mask;
    const bool leftVisible = m_leftFrustum.test(box, left);
    const bool rightVisible = m_rightFrustum.test(box, right);
    // A plane stays in the mask only while both eyes still need it: binary 0011 and 0110 leave
    // 0010. Leaving out a test can only keep more nodes, never cull one.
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
        // The eye is subtracted in double before the dot product. Near 6,400,000 neighbouring
        // floats are 0.5 apart, so a difference of two float products would be too coarse for the
        // near plane.
        const Vector3d corner(box[k].x, box[k].y, box[k].z);
        return float((corner - m_eye).dot(m_direction));
    };
    // The stored corners are valid only for the node considered last, because m_lastFarCorner is
    // overwritten by each call of consider. For another node all eight corners are measured.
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
    // Clearing both flags sets such a node apart from leaves and inner nodes and removes marks
    // from an earlier traversal.
    node->isLeaf = 0;
    node->isInner = 0;
}

DatasetCullingVisitor::~DatasetCullingVisitor() = default;

void DatasetCullingVisitor::setDataset(GeoReferencedDatasetInterface* dataset)
{
    // Dataset and factory change together; a null dataset clears both.
    m_dataset = dataset;
    m_domain = dataset ? dataset->geoRefFactory() : nullptr;
}
