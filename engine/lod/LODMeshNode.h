#pragma once
// The nodes of a LOD-mesh quadtree: one per cell (x, y, level) of a LOD-mesh
// dataset. A node asks the dataset for its cell's LODMesh, knows the eight
// corners of its cell's box in render space and fits the cell transform
// that maps the dataset's own frame (x east, height, y north, relative to
// the channel's origin) into render space relative to a render origin near
// the data, so that float vertices keep their precision.
//
// All nodes of one tree share a LODMeshFrame (the dataset, its channel, the
// channel's origin and pixel size and the render origin), reference-counted
// by the nodes.
//
// Levels 0 to 2 are never drawn and always have children; below, the
// dataset says which cells exist. A cell without a box in the dataset's box
// tree gets no transform and is not drawn; its corners come from its
// footprint with the root's height range so that culling still works.
//
// GUI/GL thread only. The dataset's cache writes the mesh slot at its
// completion step, possibly from its instantiation thread: the slot is read
// through loadRequesterSlot.

#include "engine/lod/QuadtreeNode.h"

#include <cstdint>
#include <memory>

class LODMesh;
class LODMeshDatasetInterface;
class RelativeMatrixTransform;
class Transform;

class LODMeshFrame {
public:
    // Reads the channel's origin and pixel size from the dataset's domain and
    // the render origin (the height-0 point of the origin); the reference
    // count starts at 1.
    explicit LODMeshFrame(LODMeshDatasetInterface* dataset);

    void retain() { ++m_references; }
    // Deletes the frame at 0.
    void release();
    unsigned references() const { return m_references; }

    LODMeshDatasetInterface* dataset = nullptr;
    int channel = -1;
    double originX = 0, originY = 0;
    double pixelSizeX = 0, pixelSizeY = 0;
    Vector3d renderOrigin;
    // Full levels of the dataset's box tree.
    std::uint32_t boxLevels = 0;
    bool renderOriginValid = false;

private:
    ~LODMeshFrame() = default;
    unsigned m_references = 1;
};

class LODMeshNode : public QuadtreeNode {
public:
    // Shares the frame (one more reference); a null frame makes a node that
    // asks nothing of any dataset (for passes driven without one).
    LODMeshNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, LODMeshFrame* frame);
    // releaseData, then the frame's reference goes; the base deletes the
    // children.
    ~LODMeshNode() override;

    // The eight corners in render space (computed on the first call):
    // corner i < 4 at the box's minimum height with x the minimum for odd i
    // and y the maximum from i = 2 on; corner i + 4 above it at the maximum.
    const Vector3f* getBoundingBox() override;
    bool hasBoundingBox() const override { return m_cornersDone; }
    // max(|pixel size x|, |pixel size y|) * 2^(L - 1 - level), L the box
    // tree's levels.
    float getWorldSampleSpacing() const override;
    // Levels 0 to 2 are never drawn.
    bool tileExists() const override { return level > 2; }
    bool createChild(unsigned idx) override;
    // Levels 0 to 2 have all four children; below, the dataset says.
    bool childExists(unsigned idx) const override;
    bool hasChildren() const override;

    // Nothing while the mesh is there; else asks the dataset for the cell
    // (the cache writes the mesh into the node's slot).
    virtual void requestData(float priority, bool waitInFrame);
    // The mesh's GL objects, then the dataset's hold on the cell; the mesh
    // slot is cleared and the transform deleted.
    void releaseData();
    // The cell transform, built on the first call; null when the cell has no
    // box or a box point could not be converted (logged once per node).
    virtual Transform* updateTransform();
    // The transform built so far (null before updateTransform).
    Transform* transform() const;

    LODMesh* mesh() const;
    // Asked for its cell and still without it; a cell that has not come
    // after kMaxWaitFrames requests (one that failed to decode) is no longer
    // waited for.
    bool awaitingMesh() const { return m_requested && !mesh() && m_waitFrames <= kMaxWaitFrames; }
    static constexpr unsigned kMaxWaitFrames = 600;
    LODMeshFrame* frame() const { return m_frame; }
    // The cell's box from the dataset's tree in the dataset's frame (origin
    // not added); false when the tree has none.
    bool cellBox(float min[3], float max[3]) const;

protected:
    // The slot the dataset's cache writes the LODMesh into.
    void* m_meshSlot = nullptr;
    bool m_requested = false;
    unsigned m_waitFrames = 0;

private:
    std::unique_ptr<RelativeMatrixTransform> m_transform;
    bool m_transformFailed = false;
    bool m_cornersDone = false;
    Vector3f m_corners[8];
    LODMeshFrame* m_frame;
};
