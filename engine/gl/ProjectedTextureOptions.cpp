/*
 * Turns requests for a projected photograph into filled slots and bound textures. A request
 * changes nothing but m_pending, where no value means no request and an empty pointer means show
 * nothing. bindTextures calls swapPending before its loop, so the loop binds what the swap has
 * just loaded. During a load the photograph is expected to write back into this same table through
 * uploadTexture and setOpacity.
 */
#include "engine/gl/ProjectedTextureOptions.h"

#include "engine/gl/TextureMap.h"
#include "foundation/Log.h"

#include <GL/glew.h>

#include <exception>
#include <stdexcept>

namespace {

void checkProjectedSlot(unsigned slot, const char* operation)
{
    // The slot is unsigned, so a negative number from a caller wraps to a huge one and fails this
    // same test.
    if (slot >= ProjectedTextureOptions::slotCount)
        throw std::runtime_error(std::string("ProjectedTextureOptions::") + operation + ": slot out of range");
}

} // namespace

ProjectedSlotTexture::~ProjectedSlotTexture() = default;

ProjectedTextureOptions& ProjectedTextureOptions::instance()
{
    static ProjectedTextureOptions options;
    return options;
}

void ProjectedTextureOptions::clearTexture(unsigned slot)
{
    checkProjectedSlot(slot, "clearTexture");
    m_slots[slot].used = false;
    // Drops only this table's share. If it was the last one, the TextureMap is destroyed here, and
    // a map that owns its GL texture deletes it at that moment.
    m_slots[slot].texture.reset();
}

void ProjectedTextureOptions::uploadTexture(unsigned slot, const Matrix4d& matrix, std::shared_ptr<TextureMap> texture)
{
    checkProjectedSlot(slot, "uploadTexture");
    m_slots[slot].used = true;
    m_slots[slot].matrix = matrix;
    m_slots[slot].texture = std::move(texture);
}

ProjectedTextureOptions::Slot& ProjectedTextureOptions::getTexture(unsigned slot)
{
    checkProjectedSlot(slot, "getTexture");
    return m_slots[slot];
}

void ProjectedTextureOptions::clearTextures()
{
    for (unsigned i = 0; i < slotCount; ++i)
        clearTexture(i);
}

void ProjectedTextureOptions::setOpacity(float opacity)
{
    for (Slot& slot : m_slots)
        slot.opacity = opacity;
}

void ProjectedTextureOptions::requestDisplay(const TexturePointer& texture)
{
    if (texture)
        m_pending = texture;
}

void ProjectedTextureOptions::requestRemoval(const TexturePointer& texture)
{
    // Assigning an empty pointer still gives the optional a value, so hasPendingRequest() turns
    // true and the next swap empties the slots.
    if (texture == m_current)
        m_pending = TexturePointer();
    if (m_pending && *m_pending == texture)
        m_pending = TexturePointer();
}

bool ProjectedTextureOptions::swapPending()
{
    if (!m_pending)
        return false;
    // The request is taken before anything runs: a load that fails is not
    // tried again at the next frame.
    TexturePointer next = std::move(*m_pending);
    m_pending.reset();
    m_lastLoadError.clear();
    // Must come before loadTexture, which counts on empty slots: a photograph with two tiles
    // following one with four would otherwise leave slots 2 and 3 filled.
    clearTextures();
    if (m_current)
        m_current->unloadTexture();
    // Set before the load, so isCurrent() already answers true for the new photograph while its
    // loadTexture runs.
    m_current = std::move(next);
    if (!m_current)
        return true;
    try {
        m_current->loadTexture();
    } catch (const std::exception& e) {
        logging::error() << "ProjectedTextureOptions: the projected photograph could not be loaded: " << e.what();
        m_lastLoadError = e.what();
        // The load may have thrown after filling some slots, so those are emptied too.
        clearTextures();
        m_current.reset();
    } catch (...) {
        logging::error() << "ProjectedTextureOptions: the projected photograph could not be loaded";
        m_lastLoadError = "unknown error";
        clearTextures();
        m_current.reset();
    }
    // True after a failed load as well: the request has been used up either way.
    return true;
}

void ProjectedTextureOptions::bindTextures(int firstUnit)
{
    swapPending();
    for (unsigned i = 0; i < slotCount; ++i) {
        // Units follow slot numbers without closing gaps: with firstUnit 5, slot 2 goes to unit 7
        // even when slot 1 is empty. The last unit selected stays active afterwards.
        if (!m_slots[i].used || !m_slots[i].texture)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + firstUnit + static_cast<int>(i)));
        m_slots[i].texture->bind();
    }
}

void ProjectedTextureOptions::reset()
{
    clearTextures();
    m_current.reset();
    m_pending.reset();
}

std::string ProjectedTextureOptions::shaderDefinitions()
{
    return "#define MAX_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}
