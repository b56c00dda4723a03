#pragma once
// RenderOptions: the engine's drawing switches and tuning values. The engine
// fills one record from the configuration at start-up, the engine widget
// flips single bits from its toggle slots, and every stage and visitor gets
// a copy of the whole record on each update. Ten 32-bit words, copied by
// value; no pointers.
//
// The engine's option keys (PIXEL_ERROR, EYE_SEPARATION, ... all root keys)
// are declared in RenderOptions.cpp; readFromIni() reads them.

#include <cstdint>

class INIFile;

struct RenderOptions {
    // Bits of `flags`. Names follow the configuration key where one exists.
    enum Flag : std::uint32_t {
        // With CELL_RENDERING clear: prepare every visible cell and count its
        // triangles, but issue no draw call.
        PREPARE_ONLY = 0x1,
        BOUNDING_BOXES = 0x2,
        CELL_RENDERING = 0x4,
        IMPOSTORS = 0x8,
        FOG = 0x10,
        LABELS = 0x20,
        NORMAL_MAPPING = 0x40,
        OCCLUSION_CULLING = 0x80,
        PREFETCHING = 0x100,
        PROGRESSIVE_RENDERING = 0x200,
        // The LOD visitor also records each node it initialises.
        RECORD_INITIALISED_NODES = 0x400,
        SHAPE_MAPPING = 0x800,
        STEREO_RENDERING = 0x1000,
        TEXTURE_MAPPING = 0x2000,
        TERRAIN_BLACK = 0x4000,
        WIREFRAME = 0x8000,
        RESERVED_10000 = 0x10000,
        RENDER_LODMESHES = 0x20000,
        LODMESH_BOUNDING_BOXES = 0x40000,
        LODMESH_TEXTURE_MAPPING = 0x80000,
        LODMESH_WIREFRAME = 0x100000,
        VIEW_DEPENDENT_LODMESHES = 0x200000,
        SHAPE_BOUNDING_BOXES = 0x400000,
        // Set each frame when the GL context has stereo (quad) buffers.
        QUAD_BUFFER_STEREO = 0x800000,
        RESERVED_1000000 = 0x1000000,
    };

    // The bits the constructor sets, and every bit it decides (sets or
    // clears). TERRAIN_BLACK, QUAD_BUFFER_STEREO and the bits above
    // RESERVED_1000000 belong to the engine widget and the frame: restoring
    // the constructor values leaves them as they are.
    static constexpr std::uint32_t kDefaultFlags
        = CELL_RENDERING | TEXTURE_MAPPING | RESERVED_10000 | RENDER_LODMESHES | LODMESH_TEXTURE_MAPPING | RESERVED_1000000;
    static constexpr std::uint32_t kDecidedFlags = 0x1FFFFFFu & ~(TERRAIN_BLACK | QUAD_BUFFER_STEREO);

    std::uint32_t flags = 0;
    float eyeSeparation = 10.0f;
    float focalLength = 500.0f;
    // Nodes farther than this become impostor candidates under IMPOSTORS.
    // No key sets it; the default lies beyond every distance, so the option
    // has no effect until someone sets a distance.
    float impostorDistance = kNoImpostorDistance;
    float progressiveTimeout = 0.05f; // seconds
    float pixelError = 1.0f;
    float lodMeshPixelError = 1.0f;
    float lodMeshRamp = 4.0f;
    float lodValue = 0.0f; // the LOD visitor's minimum tile size
    std::int32_t maxCellInits = 250;

    static constexpr float kNoImpostorDistance = 3.4028235e38f;

    RenderOptions();

    // Sets the constructor values again (see kDecidedFlags).
    void restoreDefaults();

    // Restores the constructor values, then reads every engine option key
    // from the store: bool keys set or clear their bit, number keys replace
    // their field (absent keys give the key's default, which is not always
    // the constructor's value). A value that cannot be converted is logged
    // as an error and the key's default is taken.
    void readFromIni(const INIFile& ini);

    bool hasFlag(std::uint32_t bits) const { return (flags & bits) == bits; }
    void setFlag(std::uint32_t bits, bool on)
    {
        if (on)
            flags |= bits;
        else
            flags &= ~bits;
    }
    void toggleFlag(std::uint32_t bits) { flags ^= bits; }
};

static_assert(sizeof(RenderOptions) == 10 * 4, "ten 32-bit words");

// FIELD_OF_VIEW (degrees, default 45) from the process-wide store; a value
// that cannot be converted is logged and the default taken. The camera reads
// it when it is constructed.
float configuredFieldOfView();
