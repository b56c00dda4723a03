#pragma once
// Colour-ID picking: objects are drawn once more, each in a flat colour that
// encodes a small integer ID, and the colours are read back around the
// cursor.
//
// A name stack in the manner of GL's selection mode gives every distinct path
// of names its ID the first time it is drawn in a pass (IDs count from 1 in
// first-visit order; 0 is "no object"). The low bits of an ID go to red, the
// next to green, the highest to blue, each left-aligned in its byte.
//
// A pass: pickSetActive(true); pickBegin(); draw between pickPushName and
// pickPopName; pickRestoreGLState(); pickReadBuffer(buffer);
// pickReadIds(buffer, x, y, r); map the ID through buffer.path(id);
// pickSetActive(false).
//
// Names nest at most MaxPickDepth deep, and a pass gives at most as many IDs
// as the colour bits carry (2^24 - 1 with 8 bits a channel): what goes past
// either limit is reported and drawn as "no object" rather than wrapped into
// another object's colour. An unmatched pop is reported and ignored.
//
// Threads: GUI/GL thread only. The state is process-wide; one pass at a time.

#include <cstdint>
#include <vector>

constexpr int MaxPickDepth = 1024;

struct PickNameNode;

namespace vosklet {

// One picking caller's read-back frame and its copy of the ID table.
class GLColorPickBuffer {
public:
    GLColorPickBuffer() = default;
    virtual ~GLColorPickBuffer();
    GLColorPickBuffer(const GLColorPickBuffer&) = delete;
    GLColorPickBuffer& operator=(const GLColorPickBuffer&) = delete;

    int width = 0;
    int height = 0;
    int stride = 0;                  // bytes per row
    std::uint8_t* pixels = nullptr;  // RGB rows, bottom row first
    std::vector<std::vector<std::int32_t>> paths; // name path of each ID

    // The name path of an ID as read with the frame; empty for 0 or unknown.
    const std::vector<std::int32_t>& path(std::uint32_t id) const;
};

} // namespace vosklet

// Whether a picking pass is drawing now (other drawing code then leaves the
// current colour alone).
void pickSetActive(bool active);
bool pickIsActive();

// The window buffer that the pass draws into and reads from; 0 leaves the
// draw and read buffers alone (an off-screen target is bound instead).
void pickSetDrawBuffer(unsigned buffer);
// Clears the pick buffer, saves and switches off the state that would spoil
// flat colours, and starts a new pass. Does nothing while picking is off.
void pickBegin();
// Forgets the names and IDs of the previous pass.
void pickInit();
void pickReset();
void pickPushName(std::int32_t name);
void pickPopName();
// Sets the current colour to the ID's colour under the current colour bits.
void pickSetColorForId(std::uint32_t id);
// Restores what pickBegin switched off. Does nothing while picking is off.
void pickRestoreGLState();
// Copies the ID table into the buffer and reads the current viewport.
void pickReadBuffer(vosklet::GLColorPickBuffer& buffer);
// The most frequent ID within the square of the given radius (pixels)
// around (x, y) in 0..1 of the viewport (y from the bottom); 0 for none.
std::uint32_t pickReadIds(const vosklet::GLColorPickBuffer& buffer, double x, double y, int radius);

// The name tree: the root lives for the whole process.
PickNameNode* pickRootName();
PickNameNode* pickFindChild(PickNameNode* node, std::int32_t name);
PickNameNode* pickFindNamePath(PickNameNode* node, const std::int32_t* names, int count);
PickNameNode* pickGetOrCreateName(PickNameNode* node, std::int32_t name);
// The ID of a node, 0 when it has none yet.
std::uint32_t pickNameId(const PickNameNode* node);
// The ID the current colour stands for now.
std::uint32_t pickCurrentId();
