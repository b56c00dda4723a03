#pragma once
// The process-wide cache of icon and decoration textures: an image file name
// (resolved in the image folders, or taken as it stands when it names an
// existing file) gives one texture, loaded on the first request and kept.
// A name that cannot be loaded is not remembered: the next request tries
// again, so a file that appears later is picked up. A missing or unreadable
// file costs one warning (level 1) per name until it loads or the cache is
// cleared, however often it is asked for.
//
// The textures are GL textures of the context that first bound them; the
// cache keeps them until clear(), which deletes them (GL thread, with that
// context current). At process end the cache frees only the pixels.
//
// GUI/GL thread only.

#include <map>
#include <memory>
#include <set>
#include <string>

class TextureMap;

namespace shp {

class SHPIconTextureCache {
public:
    static SHPIconTextureCache& instance();

    // The texture of the image file, or null when it cannot be loaded.
    // rect receives the texture-coordinate rectangle of the image (left,
    // bottom, right, top): the whole texture. flags is reserved (0).
    TextureMap* getImage(const std::string& name, float rect[4], int flags = 0);

    // Deletes every texture (context current) and forgets the files.
    void clear();
    std::size_t size() const { return m_textures.size(); }

    SHPIconTextureCache(const SHPIconTextureCache&) = delete;
    SHPIconTextureCache& operator=(const SHPIconTextureCache&) = delete;

private:
    SHPIconTextureCache();
    ~SHPIconTextureCache();

    void warnOnce(const std::string& name, const std::string& message);

    std::map<std::string, std::unique_ptr<TextureMap>> m_textures;
    // Names whose failure was reported.
    std::set<std::string> m_warned;
};

} // namespace shp
