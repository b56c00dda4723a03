#pragma once
// Terrain quadtree nodes: one per cell of a terrain dataset's pyramid. A node
// knows its cell's bounding box and tile transform and holds the geometry
// and texture pieces it requested from the dataset, one piece per sub-level
// and channel. Sub-level d of a cell (x, y, L) on a channel's last full level
// is the channel's cell (x, y, L + d), the same tile at a finer resolution;
// above the last level a node has exactly one piece per channel.
//
// A piece slot is empty, requested (its address went to requestNode and the
// dataset's cache writes the instance into it when the request completes),
// present, or released. Requests go one sub-level per call and channel,
// coarse first; releases go finest first.
//
// All nodes of one terrain share a TerrainNodeContext, which binds the
// terrain dataset (cells and bounding boxes) and the surface's channels to
// texture slots.
//
// GUI/GL thread only. The dataset's cache writes the piece slots at its
// completion step, which may run on its instantiation thread: every slot is
// read and cleared through loadRequesterSlot / storeRequesterSlot.

#include "engine/dataset/ChannelMapping.h"
#include "engine/lod/QuadtreeNode.h"
#include "quadstore/RequesterSlot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class BBFactory;
class TerrainDatasetInterface;
class QuadtreeDomain;
class TerrainPatch;
class TerrainSurface;
class Transform;

class TerrainNodeContext {
public:
    static constexpr unsigned kSlots = 20;

    // Null for a null dataset, an empty name, or a name the dataset has no
    // channel of ("Channel <name> not found!" is logged).
    static std::unique_ptr<TerrainNodeContext> create(TerrainDatasetInterface* dataset,
        const std::vector<std::string>* surfaceChannels, const std::string& geometryChannelName);
    // The same with the surface's channel names (null: none).
    static std::unique_ptr<TerrainNodeContext> create(
        TerrainDatasetInterface* dataset, const TerrainSurface* surface, const std::string& geometryChannelName);

    // Binds the surface's channels (null: none) to texture slots: every name
    // is registered in the channel mapping (a full mapping throws
    // std::runtime_error); a name the dataset lacks is logged and leaves its
    // slot unbound. The dataset's box factory goes back to its own tile
    // transforms (no surface brings a transform factory).
    void setSurface(const std::vector<std::string>* surfaceChannels);
    void setSurface(const TerrainSurface* surface);
    // The surface's channels, in order (empty without surface).
    const std::vector<std::string>& surfaceChannels() const { return m_surfaceChannels; }
    // The slot registered for the name; throws std::runtime_error for a
    // name never registered.
    unsigned slotOf(const std::string& name) const;
    const ChannelMapping& channelMapping() const { return m_mapping; }

    std::uint32_t geometryLevelCount(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    std::uint32_t slotLevelCount(std::uint32_t x, std::uint32_t y, std::uint32_t level, unsigned slot) const;

    TerrainDatasetInterface* dataset() const { return m_dataset; }
    // The dataset's bounding-box factory (null before it opened).
    BBFactory* boxFactory() const;
    // The dataset's georeference domain (null without one).
    const QuadtreeDomain* domain() const;
    // The render-space kind of the dataset's georeference (0 without one).
    std::uint8_t renderSpaceStamp() const;
    int geometryChannel() const { return m_geometryChannel; }
    int slotChannel(unsigned slot) const { return m_slotChannels[slot]; }
    // The slots with a channel, in slot order.
    const std::vector<unsigned>& boundSlots() const { return m_boundSlots; }
    // Counts the surface bindings: it changes whenever setSurface runs.
    std::uint32_t bindingGeneration() const { return m_bindingGeneration; }

private:
    TerrainNodeContext(TerrainDatasetInterface* dataset, int geometryChannel);

    TerrainDatasetInterface* m_dataset;
    std::vector<std::string> m_surfaceChannels;
    // Slot i is the i-th name registered; names stay registered when the
    // surface changes, so a slot keeps its channel name for good.
    ChannelMapping m_mapping { kSlots };
    int m_slotChannels[kSlots];
    std::vector<unsigned> m_boundSlots;
    std::uint32_t m_bindingGeneration = 0;
    int m_geometryChannel;
};

class TerrainQuadtreeNode final : public QuadtreeNode {
public:
    static constexpr std::uint8_t kNoBox = 255;

    TerrainQuadtreeNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, TerrainNodeContext* context);
    // releaseAll, then the subtree.
    ~TerrainQuadtreeNode() override;

    // Nodes come from slabs of their own, one after the other at cache-line
    // boundaries, so that the nodes made one after the other (the children
    // of a node, a cut's nodes) lie together and a node's first line holds
    // its links; freed nodes are reused. The slabs are kept for the
    // process (at most as many as the most nodes alive at once need).
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size);

    // A box with its tile transform is kept until releaseAll, whatever the
    // render space's kind.
    const Vector3f* getBoundingBox() override { return m_tileTransform ? m_box : buildBoundingBox(); }
    bool hasBoundingBox() const override { return m_boxStamp != kNoBox; }
    float getWorldSampleSpacing() const override
    {
        if (!m_spacingKnown)
            cacheSpacing();
        return m_spacing;
    }
    bool isReady() const override { return hasGeometry() && texturesReady(); }
    bool tileExists() const override { return m_tileExists || askTileExists(); }
    bool createChild(unsigned idx) override;
    bool childExists(unsigned idx) const override;
    bool hasChildren() const override;

    void setRequestedLevel(std::uint32_t wanted)
    {
        m_requestedLevel = wanted;
        m_usedLevel = m_usedLevel < wanted ? m_usedLevel : wanted;
    }
    std::uint32_t requestedLevel() const { return m_requestedLevel; }
    std::uint32_t usedLevel() const { return m_usedLevel; }
    // A request priority worked out only when a request is made: a pass
    // over a cut whose pieces are all present asks for none.
    class LazyPriority {
    public:
        using Function = float (*)(const void* argument);
        LazyPriority(Function function, const void* argument)
            : m_function(function)
            , m_argument(argument)
        {
        }
        float value() const
        {
            if (!m_known) {
                m_value = m_function(m_argument);
                m_known = true;
            }
            return m_value;
        }

    private:
        Function m_function;
        const void* m_argument;
        mutable float m_value = 0.0f;
        mutable bool m_known = false;
    };

    // Requests the next missing sub-level up to the requested one (at most one
    // per call), else releases what lies above it; true when nothing was
    // requested.
    bool updateGeometryRequests(float priority, bool waitInFrame);
    bool updateTextureRequests(float priority, bool waitInFrame);
    // The same, settled nodes told apart inline: a channel whose cell has
    // one sub-level (every cell above the last level) and holds it has
    // nothing to request or release.
    bool updateGeometryRequests(const LazyPriority& priority, bool waitInFrame)
    {
        if (m_geometryCount == 1 && m_runsGeneration == m_context->bindingGeneration()
            && m_pieces.load(0))
            return true;
        return requestGeometry(priority, waitInFrame);
    }
    bool updateTextureRequests(const LazyPriority& priority, bool waitInFrame)
    {
        if (m_runsGeneration == m_context->bindingGeneration()) {
            bool settled = true;
            for (unsigned slot : m_context->boundSlots()) {
                const SlotRun& run = m_runs[slot];
                if (run.count > 1 || (run.count == 1 && !m_pieces.load(run.offset))) {
                    settled = false;
                    break;
                }
            }
            if (settled)
                return true;
        }
        return requestTextures(priority, waitInFrame);
    }
    bool hasGeometry() const { return m_pieces.load(0) != nullptr; }
    bool texturesReady() const;
    // The finest consecutive present piece up to the requested sub-level
    // (geometry piece 0 must be present).
    TerrainPatch* currentGeometry();
    // Per surface channel with a bound slot, in order: the finest present
    // piece up to the requested sub-level, or null. Raises usedLevel.
    std::vector<void*> currentTextures();

    void releaseGeometryPiece(std::uint32_t d);
    void releaseGeometry();
    void releaseTexturePiece(unsigned slot, std::uint32_t d);
    void releaseTextures();
    // Pieces, tile transform, box and impostor record.
    void releaseAll();

    TerrainNodeContext* context() const { return m_context; }
    // Null before the box was built and for cells too large for one.
    Transform* tileTransform() const { return m_tileTransform.get(); }
    std::uint8_t boxStamp() const { return m_boxStamp; }
    std::uint32_t geometryLevelCount() const { return m_geometryCount; }
    void* geometryPiece(std::uint32_t d) const { return m_pieces.load(d); }
    std::uint32_t textureLevelCount(unsigned slot) const { return m_runs[slot].count; }
    void* texturePiece(unsigned slot, std::uint32_t d) const { return m_pieces.load(m_runs[slot].offset + d); }
    // The absolute x sample spacing of the node's cell in projected units,
    // asked of the domain once and kept with the box (0 without domain).
    float sampleSpacingX() const
    {
        if (!m_spacingKnown)
            cacheSpacing();
        return m_spacingX;
    }
    // Whether the context's domain holds the cell, partly (partial) or with
    // its first coarse pixel whole. A yes is kept until releaseAll (a
    // domain that resolves cells through links may still gain a cell, and
    // never loses one).
    bool inDomain(bool partial) const
    {
        return (partial ? m_inDomainPartly : m_inDomainWhole) || askDomain(partial);
    }

    // An impostor record: what it holds and how it is drawn belong to its
    // maker; the LOD pass only queues or deletes it, and the terrain stage
    // runs the queued ones at its next render.
    struct Impostor {
        virtual ~Impostor();
        // Still usable for the camera.
        virtual bool validFor(const Camera& camera) const = 0;
        // Draws the impostor in place of the node's cell.
        virtual void run(const Camera& camera) = 0;
    };
    std::unique_ptr<Impostor> impostor;

private:
    // A texture slot's pieces: count sub-levels from offset in m_pieces,
    // and the channel its requests went to.
    struct SlotRun {
        std::uint16_t offset = 0;
        std::uint8_t count = 0;
        std::int16_t channel = 0;
    };
    void* const* texturePieces(unsigned slot) const { return m_pieces.data() + m_runs[slot].offset; }
    void** texturePieces(unsigned slot) { return m_pieces.data() + m_runs[slot].offset; }
    // Gives every bound slot without pieces its run (a surface bound after
    // the node was made). Moves the pieces: runs before the node's first
    // request of a frame, when the cache holds no slot address of this
    // frame.
    void addMissingRuns();
    void cacheSpacing() const;
    const Vector3f* buildBoundingBox();
    bool askDomain(bool partial) const;
    bool askTileExists() const;
    bool requestGeometry(const LazyPriority& priority, bool waitInFrame);
    bool requestTextures(const LazyPriority& priority, bool waitInFrame);

    // What the LOD pass reads of every node first, together, so that a
    // node costs it few cache lines: links and levels (above), context,
    // box, the cached spacings and the piece table.
    TerrainNodeContext* m_context;
    std::unique_ptr<Transform> m_tileTransform;
    std::uint32_t m_requestedLevel = 0;
    std::uint32_t m_usedLevel = 0;
    std::uint8_t m_boxStamp = kNoBox;
    mutable std::uint8_t m_hasChildren : 1; // known to have children
    mutable std::uint8_t m_spacingKnown : 1;
    // The yes answers of inDomain and tileExists, kept.
    mutable std::uint8_t m_inDomainPartly : 1;
    mutable std::uint8_t m_inDomainWhole : 1;
    mutable std::uint8_t m_tileExists : 1;
    std::uint8_t m_geometryCount = 0;
    // The context's binding the piece table has runs for.
    std::uint32_t m_runsGeneration = 0;
    mutable float m_spacing = 0.0f; // larger absolute spacing of x and y
    mutable float m_spacingX = 0.0f;
    Vector3f m_box[8];
    // Every piece slot in one array: the geometry's sub-levels first, then
    // each slot's run. Slot addresses go to the cache with the requests.
    // A few slots lie in the node itself (a cell with one or two sub-levels
    // per channel needs no more), so that the pass reads them with the
    // node's other fields; a longer table has a block of its own.
    // A slot may be written by the cache's instantiation thread while a
    // request is out: the table hands out no slot's value except through an
    // atomic load of the slot itself (load, or loadRequesterSlot on a slot
    // reference), and slot references only where the slot's address is
    // needed (a request, a release).
    class PieceTable {
    public:
        static constexpr std::size_t kInline = 4;
        PieceTable() = default;
        PieceTable(const PieceTable&) = delete;
        PieceTable& operator=(const PieceTable&) = delete;
        ~PieceTable()
        {
            if (m_data != m_inline)
                delete[] m_data;
        }
        void* const* data() const { return m_data; }
        void** data() { return m_data; }
        std::size_t size() const { return m_size; }
        void*& slot(std::size_t i) { return m_data[i]; }
        void* load(std::size_t i) const { return loadRequesterSlot(m_data[i]); }
        // Grows the table to size empty slots (never shrinks it); the slots
        // move when it outgrows the node.
        void resize(std::size_t size);

    private:
        void** m_data = m_inline;
        std::uint32_t m_size = 0;
        void* m_inline[kInline] = {};
    };
    PieceTable m_pieces;
    SlotRun m_runs[TerrainNodeContext::kSlots];
};
