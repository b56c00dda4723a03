#pragma once
// The projected photograph's slots: six process-wide slots that the terrain
// surface binds to texture units 5 to 10 every frame, each one tile of the
// photograph now shown, thrown onto the terrain through its texture matrix
// (render space to the tile's s, t after the perspective division).
//
// A photograph asks to be shown or taken away (requestDisplay,
// requestRemoval); the swap happens in the next bindTextures, on the GL
// thread during a frame: the slots are emptied, the old photograph is told
// (unloadTexture), the new one fills slots 0..n-1 (loadTexture) and slots it
// leaves stay empty. A photograph whose load fails is dropped with one
// logged error and nothing is current afterwards: the next frames draw
// without it rather than try it again at every frame.
//
// The photographs themselves (ProjectedTexture) live with the imagery code
// and reach this table through ProjectedSlotTexture.
// GUI/GL thread only; not locked.

#include "foundation/Matrix.h"

#include <memory>
#include <optional>
#include <string>

class TextureMap;

// What the slots need of a projected photograph.
class ProjectedSlotTexture {
public:
    virtual ~ProjectedSlotTexture();
    // Fills the slots from 0 up (uploadTexture) and sets their opacity;
    // called with every slot empty. May throw.
    virtual void loadTexture() = 0;
    // The photograph has left the slots.
    virtual void unloadTexture() { }
};

class ProjectedTextureOptions {
public:
    static constexpr unsigned slotCount = 6;

    struct Slot {
        bool used = false;
        float opacity = 1.0f;
        // Column-major (OpenGL order).
        Matrix4d matrix;
        std::shared_ptr<TextureMap> texture;
    };

    using TexturePointer = std::shared_ptr<ProjectedSlotTexture>;

    static ProjectedTextureOptions& instance();

    // Slot numbers above 5 throw std::runtime_error ("ProjectedTextureOptions::
    // <operation>: slot out of range") and change nothing.
    // Empties the slot; its matrix and opacity stay.
    void clearTexture(unsigned slot);
    void uploadTexture(unsigned slot, const Matrix4d& matrix, std::shared_ptr<TextureMap> texture);
    Slot& getTexture(unsigned slot);
    void clearTextures();
    // Every slot's opacity, filled or empty, so that a later upload keeps it.
    void setOpacity(float opacity);

    bool isCurrent(const TexturePointer& texture) const { return texture == m_current; }
    const TexturePointer& current() const { return m_current; }
    // An empty pointer is ignored; a later request replaces an earlier one.
    void requestDisplay(const TexturePointer& texture);
    // Asks for nothing to be current when the texture is current, and
    // withdraws a request for it; other textures change nothing.
    void requestRemoval(const TexturePointer& texture);
    bool hasPendingRequest() const { return m_pending.has_value(); }

    // Serves a pending request (see the top of this file), then binds the
    // texture of each used slot i to unit GL_TEXTURE0 + firstUnit + i.
    void bindTextures(int firstUnit);
    // The swap of bindTextures alone, without GL; true when one was served.
    bool swapPending();
    // Why the last swap's load failed; empty when it did not fail.
    const std::string& lastLoadError() const { return m_lastLoadError; }

    // Empties the slots and forgets the current photograph and any request
    // (the terrain surface, when it goes).
    void reset();

    // "#define MAX_PROJECTED_TEXTURES 6" and a line end.
    static std::string shaderDefinitions();

private:
    ProjectedTextureOptions() = default;

    Slot m_slots[slotCount];
    TexturePointer m_current;
    std::optional<TexturePointer> m_pending;
    std::string m_lastLoadError;
};
