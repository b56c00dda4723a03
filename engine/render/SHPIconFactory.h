#pragma once
// Image names to GL textures for everything the 3D view draws from small
// image files: icons, selection icons and hover pop-ups of shape objects,
// line patterns, user-object images, the sky box, the compass and the logo.
//
// Two process-wide factories exist. The plain one gives each image a texture
// of its own and keeps the textures within a memory limit
// (TEXTURE_MEMORY_LIMIT, bytes), evicting the least recently found image;
// the atlas one packs images into shared 1024 x 1024 pages and never evicts.
//
//   float rect[4];
//   TextureMapImage* icon = shp::SHPIconFactory::instance().getImage("hut.png", rect, true);
//
// An image is loaded once. A name that cannot be loaded is remembered as
// failed (the caller gets the placeholder or null from then on), a reload
// job for the file is registered with the file-update registry, and the
// registered image providers (the network client) are asked, most recently
// added first, until one takes the request over. When the file arrives and
// the registry reports it, the job loads it again, replacing the cached
// entry, and the provider's completion asks for a repaint.
//
// GUI/GL thread only: textures are created, replaced and deleted there, and
// the file-update registry runs the reload jobs there. Providers may finish
// on other threads, but report only through the registry and the
// completion (which only requests a repaint).

#include "foundation/FileUpdateJob.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TextureAtlas;
class TextureMapImage;

namespace shp {

class SHPIconFactory {
public:
    // Called with the name of an image that has arrived.
    using Completion = std::function<void(const std::string& name)>;
    // (image name, priority, completion) -> true when the provider takes
    // the request over.
    using Provider = std::function<bool(const std::string& name, float priority, Completion completion)>;
    using ListenerHandle = std::uint64_t;

    // The atlas factory for true, the plain one for false.
    static SHPIconFactory& instance(bool atlas = false);

    // The cached image of the name (owned by the factory), loading it on
    // the first request. rect receives (s0, t0, s1, t1), the part of the
    // texture that holds the image. A missing image gives the placeholder
    // (a 2 x 2 black image) when asked for, else null; "" is never loaded.
    TextureMapImage* getImage(const std::string& name, float rect[4], bool placeholder = false);
    // Loads the file and caches it under key (force: also a name that
    // failed before; a forced load that fails keeps the current entry). An
    // entry it replaces is deleted with its texture; the memory it counts
    // is the new image's.
    TextureMapImage* loadImage(const std::string& file, const std::string& key, float rect[4], bool force);
    // The plain factory takes an image decoded elsewhere (another thread
    // may decode with loadLocatedTextureMapImage) for its name as getImage
    // would have loaded it: owned, counted, its file watched. A name already
    // cached keeps its entry and the image is dropped. The cached image;
    // null for a null image, "" and the atlas factory.
    TextureMapImage* adoptImage(const std::string& name, std::unique_ptr<TextureMapImage> image);
    // Decodes the named files on a thread of its own while the caller goes
    // on; a getImage of one of the names that finds no entry takes its image
    // from there (waiting for the decoding while it runs) and adopts it
    // instead of decoding it itself. A name no getImage asked for stays out
    // of the factory and goes with dropPrefetched. Several prefetches may be
    // pending. The plain factory only (the atlas factory ignores them); the
    // image folders must not change until the images are taken.
    void prefetch(std::vector<std::string> names);
    void dropPrefetched();
    bool hasPrefetched() const;
    // Enters an image with memory accounting; the plain factory evicts one
    // entry when the limit is exceeded.
    void insertImage(TextureMapImage* image, const float rect[4], const std::string& name);

    ListenerHandle addListener(Provider provider);
    void removeListener(ListenerHandle handle);
    void setRepaint(std::function<void()> repaint);
    // Asks the providers for a missing image, most recently added first,
    // until one answers true. Names that leave the image folders (an
    // absolute path, a ".." component) are not handed out.
    void notifyListeners(const std::string& name, float priority);

    // Deletes every image the factory made, with its GL texture (context
    // current), and forgets every name, failure and watched file.
    void clear();

    // Image names that a provider may fetch: relative, without "..".
    static bool isFetchableName(const std::string& name);

    bool usesAtlas() const { return m_useAtlas; }
    long memoryLimit() const { return m_memoryLimit; }
    // TEXTURE_MEMORY_LIMIT, the limit a new factory starts with.
    static long configuredMemoryLimit();
    void setMemoryLimit(long bytes) { m_memoryLimit = bytes; }
    std::int64_t memoryUsed() const { return m_memoryUsed; }
    // Names cached, hits and misses.
    std::size_t size() const { return m_images.size(); }
    bool contains(const std::string& name) const { return m_images.count(name) != 0; }
    bool hasFailed(const std::string& name) const { return m_failedNames.count(name) != 0; }
    bool isWatched(const std::string& file) const { return m_watchedNames.count(file) != 0; }
    // The eviction candidates, most recently found first.
    std::list<std::string> recentNames() const { return m_recentNames; }
    TextureMapImage* placeholder() const { return m_placeholder.get(); }
    std::size_t listenerCount() const { return m_listeners.size(); }
    TextureAtlas* atlas() const { return m_atlas.get(); }

    SHPIconFactory(const SHPIconFactory&) = delete;
    SHPIconFactory& operator=(const SHPIconFactory&) = delete;
    ~SHPIconFactory();

private:
    explicit SHPIconFactory(bool atlas);

    struct Entry {
        TextureMapImage* image = nullptr;
        // The factory made the image (not a miss, the placeholder, an atlas
        // page or an image entered from outside) and deletes it.
        bool owned = false;
        // Bytes counted in memoryUsed (0 for misses and the placeholder).
        std::size_t bytes = 0;
        float rect[4] = { 0, 0, 1, 1 };
    };

    // The image loaded from the file: its own texture, or a page of the
    // atlas (owned false).
    TextureMapImage* loadFile(const std::string& file, float rect[4], bool& owned);
    void watch(const std::string& file);
    // Sets the entry of the name with memory accounting, releasing the
    // image it held; evicts one entry when over the limit.
    void enter(const std::string& name, TextureMapImage* image, bool owned, const float rect[4]);
    void evictOne(const std::string& keep);
    void touch(const std::string& name);
    void forget(const std::string& name);
    void release(Entry& entry);

    std::map<std::string, Entry> m_images;
    std::list<std::string> m_recentNames;
    std::unordered_map<std::string, std::list<std::string>::iterator> m_recentPlace;
    std::set<std::string> m_failedNames;
    std::set<std::string> m_watchedNames;
    std::list<std::pair<ListenerHandle, Provider>> m_listeners;
    ListenerHandle m_nextHandle = 1;
    std::unique_ptr<TextureMapImage> m_placeholder;
    // The pending prefetches (SHPIconFactory.cpp).
    struct Prefetch;
    std::vector<std::unique_ptr<Prefetch>> m_prefetches;
    // The prefetched image of the name, adopted (null when none is pending
    // or it could not be decoded).
    TextureMapImage* takePrefetched(const std::string& name);
    bool m_useAtlas;
    std::unique_ptr<TextureAtlas> m_atlas;
    long m_memoryLimit;
    std::int64_t m_memoryUsed = 0;
    std::function<void()> m_repaint;
};

// Reloads one image file into the plain factory when the file-update
// registry reports that it was written.
class SHPIconFactoryUpdateJob : public FileUpdateJob {
public:
    explicit SHPIconFactoryUpdateJob(std::string file);
    void execute(const std::string& fileName) override;
    std::set<std::string> fileNames() const override;
    const std::string& file() const { return m_file; }

private:
    std::string m_file;
};

// The name other parts of the program know the plain factory by.
using SHPIconTextureCache = SHPIconFactory;

} // namespace shp
