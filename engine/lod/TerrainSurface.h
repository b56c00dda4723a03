#pragma once
// How the cells of a terrain are coloured. A surface names the texture
// channels it needs, in the order they go to texture units 0, 1, ...; the
// terrain binds each cell's textures that way, and the surface's shader (GL
// texture-environment state) or GLSL program turns them into the colour.
//
// Fixed-function surfaces drive a TerrainSurfaceShader. At most one of them
// is current in the whole process: activating a surface first deactivates
// the current one, so that its GL state is undone. GLSL surfaces
// (GLSLTerrainSurface) stay outside that bookkeeping.
//
// GL thread only; the current surface is process-wide and unguarded.

#include <string>
#include <vector>

class TextureMap;

// Texture-environment state of a fixed-function surface. bind applies it
// (once; only when the GL has the extension it needs), unbind undoes it.
//
// A shader may be built where no GL context is current (the program's
// loader threads add the terrains), so the driver is asked about support
// only at the first isSupported() or bind(), on the GL thread.
class TerrainSurfaceShader {
public:
    virtual ~TerrainSurfaceShader();
    // When not bound and supported: bound := apply(). Returns bound.
    virtual bool bind();
    // When bound and supported: bound := !restore(). Returns !bound.
    virtual bool unbind();
    virtual bool isBound() const { return m_bound; }
    // checkSupport() at the first call after initSupport(), then its answer.
    virtual bool isSupported() const;
    virtual bool checkSupport() const = 0;

protected:
    // Derived constructors call initSupport() once their checkSupport works;
    // until then the shader counts as unsupported.
    void initSupport() { m_supportAsked = false; }
    virtual bool restore() = 0;
    virtual bool apply() = 0;

private:
    bool m_bound = false;
    mutable bool m_supportAsked = true;
    mutable bool m_supported = false;
};

class TerrainSurface {
public:
    TerrainSurface() = default;
    virtual ~TerrainSurface();
    TerrainSurface(const TerrainSurface&) = delete;
    TerrainSurface& operator=(const TerrainSurface&) = delete;

    virtual unsigned channelCount() const = 0;
    // The channel bound to unit index; empty text here.
    virtual std::string channelName(unsigned index) const;
    // Every channel name, in unit order.
    std::vector<std::string> channelNames() const;
    // Same number of channels with equal names in the same order.
    bool sameChannels(const TerrainSurface& other) const;
    // Makes this surface current (nothing when it is): deactivates the
    // current one, binds the shader.
    virtual void activate();
    // Only when current: unbinds the shader, no surface is current.
    virtual void deactivate();
    virtual bool isChanged() const { return m_changed; }
    virtual void markChanged() { m_changed = true; }
    virtual void clearChanged() { m_changed = false; }
    // No surface here carries a cell-drawing replacement: always false/null.
    virtual bool hasCellRenderer() const { return cellRenderer() != nullptr; }
    virtual void* cellRenderer() const { return nullptr; }

    TerrainSurfaceShader* shader() const { return m_shader; }

    // The surface activated last and not yet deactivated (null: none).
    static TerrainSurface* current();

protected:
    // Not owned through this member; derived surfaces own their shader.
    TerrainSurfaceShader* m_shader = nullptr;

private:
    bool m_changed = false;
};

// Deactivates the current surface, if any.
void deactivateCurrentSurface();

// Binds textures[i] (when not null) to texture unit i; the unit of the last
// bound texture stays selected.
void bindTextureUnits(const std::vector<TextureMap*>& textures);
