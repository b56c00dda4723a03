/*
 * Finds the object under a point by drawing each one in a flat colour that encodes its ID and
 * reading the pixels back. With picking active, pickBegin saves GL state and starts a fresh name
 * tree; pickPushName and pickPopName walk that tree around the drawing calls and set the colour;
 * pickRestoreGLState puts the saved state back. pickReadBuffer then copies pixels and ID paths
 * out, and pickReadIds turns a position into an ID that the buffer's path resolves to names. All
 * of it shares one unlocked static state.
 */
#include "engine/gl/GLColorPickBuffer.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

// One name at one nesting level. A node owns its children, while parent is a plain back pointer,
// so clearing the root's children frees the whole tree and leaves outside pointers into it
// dangling.
struct PickNameNode {
    std::int32_t name = 0;
    std::uint32_t id = 0; // 0: none assigned yet
    PickNameNode* parent = nullptr;
    std::map<std::int32_t, std::unique_ptr<PickNameNode>> children;
};

namespace {

struct PickState {
    bool active = false;
    GLenum drawBuffer = 0;
    GLboolean blend = GL_FALSE, dither = GL_FALSE, fog = GL_FALSE, lighting = GL_FALSE, multisample = GL_FALSE;
    GLboolean colourMask[4] = { GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE };
    PickNameNode root;
    PickNameNode* currentNode = &root;
    std::uint32_t currentId = 0;
    std::uint32_t nextId = 1;
    std::int32_t names[MaxPickDepth] = {};
    // Shifted by one against names: nodes[0] is the root, and the node for names[i] is nodes[i +
    // 1].
    PickNameNode* nodes[MaxPickDepth + 1] = {};
    int depth = 0;
    int overflowDepth = 0; // pushes past MaxPickDepth, not on the stack
    bool reportedDepth = false;
    bool reportedIdRange = false;
    bool exitHandlerRegistered = false;
    std::vector<std::vector<std::int32_t>> paths;
};

PickState& state()
{
    static PickState s;
    return s;
}

void pickResetAtExit() { pickReset(); }

std::uint32_t colourCapacity(GLint r, GLint g, GLint b)
{
    const int bits = r + g + b;
    // Three 8-bit channels give 24 bits and a highest ID of 16777215. The test comes first because
    // shifting a 32-bit value by 32 or more is undefined.
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
}

} // namespace

namespace vosklet {

GLColorPickBuffer::~GLColorPickBuffer() { std::free(pixels); }

const std::vector<std::int32_t>& GLColorPickBuffer::path(std::uint32_t id) const
{
    static const std::vector<std::int32_t> none;
    return id < paths.size() ? paths[id] : none;
}

} // namespace vosklet

void pickSetActive(bool active) { state().active = active; }
bool pickIsActive() { return state().active; }
void pickSetDrawBuffer(unsigned buffer) { state().drawBuffer = buffer; }

void pickBegin()
{
    PickState& s = state();
    if (!s.active)
        return;
    if (s.drawBuffer) {
        glClearStencil(0);
        // Black reads back as ID 0, so untouched background counts as no object.
        glClearColor(0, 0, 0, 1);
        glDrawBuffer(s.drawBuffer);
        GLint stencilBits = 0;
        glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
        glClear(GL_COLOR_BUFFER_BIT | (stencilBits > 0 ? GL_STENCIL_BUFFER_BIT : 0));
    }
    s.blend = glIsEnabled(GL_BLEND);
    s.dither = glIsEnabled(GL_DITHER);
    s.fog = glIsEnabled(GL_FOG);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.multisample = glIsEnabled(GL_MULTISAMPLE);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colourMask);

    // Any of these could alter a fragment's colour on its way to the buffer, and an altered colour
    // is a different ID.
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_MULTISAMPLE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glActiveTextureARB(GL_TEXTURE1_ARB);
    glDisable(GL_TEXTURE_2D);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glDisable(GL_TEXTURE_2D);

    pickInit();
    if (!s.exitHandlerRegistered) {
        s.exitHandlerRegistered = true;
        // Registered after state() has built its static, so at exit the handler runs before that
        // static is destroyed.
        std::atexit(pickResetAtExit);
    }
}

void pickInit()
{
    PickState& s = state();
    s.nextId = 1;
    s.currentId = 0;
    // Moved back to the root before the children are freed, so that currentNode does not point at
    // a deleted node.
    s.currentNode = &s.root;
    s.paths.clear();
    s.root.children.clear();
    s.paths.emplace_back(); // ID 0: no object
    s.depth = 0;
    s.overflowDepth = 0;
    s.nodes[0] = &s.root;
    s.reportedDepth = false;
    s.reportedIdRange = false;
}

void pickReset() { pickInit(); }

void pickSetColorForId(std::uint32_t id)
{
    PickState& s = state();
    GLint r = 8, g = 8, b = 8;
    glGetIntegerv(GL_RED_BITS, &r);
    glGetIntegerv(GL_GREEN_BITS, &g);
    glGetIntegerv(GL_BLUE_BITS, &b);
    // glColor3ub takes one byte per channel, so deeper channels, such as 10 bits, count as 8.
    r = r > 8 ? 8 : r;
    g = g > 8 ? 8 : g;
    b = b > 8 ? 8 : b;
    if (id > colourCapacity(r, g, b)) {
        if (!s.reportedIdRange) {
            s.reportedIdRange = true;
            std::fprintf(stderr,
                "pickSetColorForId: more objects than %d colour bits can tell apart; the rest cannot be picked\n",
                r + g + b);
        }
        // Drawn as no object, because the masks below would otherwise wrap the ID onto another
        // object's colour.
        id = 0;
    }
    const auto field = [](std::uint32_t value, GLint bits) {
        return static_cast<GLubyte>((value & ((1u << bits) - 1u)) << (8 - bits));
    };
    // Red takes the lowest bits. With 8 bits per channel, ID 66051 (1 * 65536 + 2 * 256 + 3)
    // becomes red 3, green 2, blue 1.
    glColor3ub(field(id, r), field(id >> r, g), field(id >> (r + g), b));
}

void pickPushName(std::int32_t name)
{
    PickState& s = state();
    if (s.depth >= MaxPickDepth || s.overflowDepth > 0) {
        // Only counted, so that pops still pair with pushes. After two pushes too many, the first
        // pop still draws with 0 and the second brings back currentId's colour.
        ++s.overflowDepth;
        if (!s.reportedDepth) {
            s.reportedDepth = true;
            std::fprintf(stderr, "pickPushName: names nested deeper than %d levels cannot be picked\n", MaxPickDepth);
        }
        pickSetColorForId(0);
        return;
    }
    s.names[s.depth] = name;
    ++s.depth;
    PickNameNode* parent = s.currentNode;
    auto found = parent->children.find(name);
    PickNameNode* child = nullptr;
    // Pushing the same name under the same parent again finds the old node, so an object drawn in
    // several pieces keeps one ID.
    if (found != parent->children.end()) {
        child = found->second.get();
    } else {
        auto node = std::make_unique<PickNameNode>();
        node->name = name;
        node->parent = parent;
        child = node.get();
        parent->children.emplace(name, std::move(node));
    }
    if (child->id == 0) {
        child->id = s.nextId++;
        // IDs and paths grow together, which keeps paths[id] valid. Pushing 7 and then 4 after
        // pickInit gives ID 1 the path {7} and ID 2 the path {7, 4}.
        s.paths.emplace_back(s.names, s.names + s.depth);
    }
    s.currentId = child->id;
    s.nodes[s.depth] = child;
    s.currentNode = child;
    pickSetColorForId(s.currentId);
}

void pickPopName()
{
    PickState& s = state();
    if (s.overflowDepth > 0) {
        --s.overflowDepth;
        pickSetColorForId(s.overflowDepth > 0 ? 0 : s.currentId);
        return;
    }
    if (s.depth == 0) {
        std::fputs("pickPopName: no name to pop\n", stderr);
        return;
    }
    --s.depth;
    s.currentNode = s.depth == 0 ? &s.root : s.nodes[s.depth];
    // The enclosing name's ID applies again; at the root it is 0, so drawing outside any name
    // picks nothing.
    s.currentId = s.currentNode->id;
    pickSetColorForId(s.currentId);
}

void pickRestoreGLState()
{
    PickState& s = state();
    // Picking must still be active here: calling pickSetActive(false) first would skip the
    // restore.
    if (!s.active)
        return;
    glFlush();
    const auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    restore(GL_DITHER, s.dither);
    restore(GL_BLEND, s.blend);
    restore(GL_FOG, s.fog);
    restore(GL_LIGHTING, s.lighting);
    restore(GL_MULTISAMPLE, s.multisample);
    glColorMask(s.colourMask[0], s.colourMask[1], s.colourMask[2], s.colourMask[3]);
}

void pickReadBuffer(vosklet::GLColorPickBuffer& buffer)
{
    PickState& s = state();
    // Copied, so the buffer's IDs still resolve after the next pickInit clears the state.
    buffer.paths = s.paths;
    GLint viewport[4] = { 0, 0, 0, 0 };
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (alignment < 1)
        alignment = 1;
    const int width = viewport[2] > 0 ? viewport[2] : 0;
    const int height = viewport[3] > 0 ? viewport[3] : 0;
    // Rows are padded to the pack alignment, as glReadPixels writes them: 5 pixels at alignment 4
    // take 15 bytes, rounded up to 16.
    const int stride = (width * 3 + alignment - 1) / alignment * alignment;
    if (!buffer.pixels || buffer.width != width || buffer.height != height || buffer.stride != stride) {
        std::free(buffer.pixels);
        const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
        // At least one byte is requested, so a null pointer here means only that allocation
        // failed; the next call then tries again.
        buffer.pixels = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
        buffer.width = width;
        buffer.height = height;
        buffer.stride = stride;
    }
    if (!buffer.pixels || width == 0 || height == 0)
        return;
    GLint readBuffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    if (s.drawBuffer)
        glReadBuffer(s.drawBuffer);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, buffer.pixels);
    // The caller's read buffer is put back, whether or not it was changed above.
    glReadBuffer(static_cast<GLenum>(readBuffer));
}

std::uint32_t pickReadIds(const vosklet::GLColorPickBuffer& buffer, double x, double y, int radius)
{
    if (!buffer.pixels || buffer.width <= 0 || buffer.height <= 0 || radius < 0)
        return 0;
    // x and y are fractions of the buffer, with y counted from the bottom row as glReadPixels
    // stores it: 0.5 in a width of 800 gives column 400, while 1.0 gives 800, just outside.
    const int cx = static_cast<int>(x * buffer.width);
    const int cy = static_cast<int>(y * buffer.height);
    std::map<std::uint32_t, int> counts;
    std::uint32_t answer = 0;
    int answerCount = 0;
    for (int row = cy - radius; row <= cy + radius; ++row) {
        if (row < 0 || row >= buffer.height)
            continue;
        for (int column = cx - radius; column <= cx + radius; ++column) {
            if (column < 0 || column >= buffer.width)
                continue;
            const std::uint8_t* p = buffer.pixels + static_cast<std::size_t>(row) * buffer.stride + column * 3;
            // Reverses the 8-bit packing of pickSetColorForId: red 3, green 2, blue 1 gives 66051
            // again.
            const std::uint32_t id = p[2] * 65536u + p[1] * 256u + p[0];
            if (id == 0)
                continue;
            int& count = counts[id];
            ++count;
            // The most frequent ID wins. The first one found holds until some ID has at least two
            // pixels and no fewer than the leader; on a tie the one reaching the count last wins.
            // Reading 5, 9, 9, 5 gives 5, then 9 at two pixels, then 5 again.
            if (answer == 0) {
                answer = id;
                answerCount = 1;
            } else if (count > 1 && count >= answerCount) {
                answer = id;
                answerCount = count;
            }
        }
    }
    return answer;
}

PickNameNode* pickRootName() { return &state().root; }

PickNameNode* pickFindChild(PickNameNode* node, std::int32_t name)
{
    if (!node)
        return nullptr;
    auto found = node->children.find(name);
    return found == node->children.end() ? nullptr : found->second.get();
}

PickNameNode* pickFindNamePath(PickNameNode* node, const std::int32_t* names, int count)
{
    // A missing child makes node null and ends the walk; a count of 0 returns the starting node.
    for (int i = 0; node && i < count; ++i)
        node = pickFindChild(node, names[i]);
    return node;
}

PickNameNode* pickGetOrCreateName(PickNameNode* node, std::int32_t name)
{
    if (!node)
        return nullptr;
    // The lookup itself inserts an empty slot for a new name. The node made for it keeps ID 0
    // until pickPushName first reaches it.
    auto& slot = node->children[name];
    if (!slot) {
        slot = std::make_unique<PickNameNode>();
        slot->name = name;
        slot->parent = node;
    }
    return slot.get();
}

std::uint32_t pickNameId(const PickNameNode* node) { return node ? node->id : 0; }
std::uint32_t pickCurrentId() { return state().currentId; }
