/*
 * Loads icon textures by name on first request and returns the same object afterwards. A new name
 * is looked for in the image folders first, then as a path of its own. Failures are not cached, so
 * a later request tries the disk again.
 */
#include "engine/render/SHPIconTextureCache.h"

#include "engine/render/LoadTextureMap.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "terrain-support/TextureMap.h"

#include <filesystem>

namespace shp {

SHPIconTextureCache& SHPIconTextureCache::instance()
{
    static SHPIconTextureCache cache;
    return cache;
}

SHPIconTextureCache::SHPIconTextureCache() = default;
SHPIconTextureCache::~SHPIconTextureCache() = default;

TextureMap* SHPIconTextureCache::getImage(const std::string& name, float rect[4], int)
{
    if (rect) {
        rect[0] = 0.0f;
        rect[1] = 0.0f;
        rect[2] = 1.0f;
        rect[3] = 1.0f;
    }
    if (name.empty())
        return nullptr;
    const auto known = m_textures.find(name);
    if (known != m_textures.end())
        return known->second.get();

    bool found = false;
    std::string path = FolderRegistry::resolve(FolderRegistry::Images, name, &found);
    if (!found) {
        std::error_code ec;
        // The error_code overload does not throw; a path that cannot be examined counts as not
        // found.
        if (!std::filesystem::is_regular_file(name, ec)) {
            warnOnce(name, "Icon image not found in the image folders: " + name);
            return nullptr;
        }
        path = name;
    }
    // Pixels owned; the GL texture is deleted by clear() only, never at
    // process end when no context is current.
    std::unique_ptr<TextureMap> texture = loadTextureMap(path, TextureMap::OwnsData);
    if (!texture) {
        warnOnce(name, "Icon image could not be read: " + path);
        return nullptr;
    }
    m_warned.erase(name);
    TextureMap* result = texture.get();
    m_textures.emplace(name, std::move(texture));
    return result;
}

void SHPIconTextureCache::warnOnce(const std::string& name, const std::string& message)
{
    // insert tells whether the name is new, so repeated failures of one name log a single message
    // until clear empties the set.
    if (m_warned.insert(name).second)
        logging::warning(1) << message;
}

void SHPIconTextureCache::clear()
{
    // Textures are deleted while their objects still exist, which needs a current GL context.
    // Pointers handed out by getImage are invalid afterwards.
    for (auto& entry : m_textures)
        entry.second->deleteTexture();
    m_textures.clear();
    m_warned.clear();
}

} // namespace shp
