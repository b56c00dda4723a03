#include "engine/render/SHPIconFactory.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/gl/TextureAtlas.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/LoadTextureMap.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

namespace shp {

namespace {

const ini_parameters::IniParameter<long> textureMemoryLimitKey("TEXTURE_MEMORY_LIMIT", 100000000L);

void setRect(float rect[4], const float from[4])
{
    if (!rect)
        return;
    for (int i = 0; i < 4; ++i)
        rect[i] = from[i];
}

const float kWholeTexture[4] = { 0, 0, 1, 1 };

} // namespace

struct SHPIconFactory::Prefetch {
    std::vector<std::string> names;
    std::future<std::vector<std::unique_ptr<TextureMapImage>>> decoding;
    // Filled from decoding when a name is first taken; taken entries are
    // null.
    std::vector<std::unique_ptr<TextureMapImage>> images;
};

SHPIconFactory& SHPIconFactory::instance(bool atlas)
{
    // The plain factory is made first.
    static SHPIconFactory plain(false);
    static SHPIconFactory packed(true);
    return atlas ? packed : plain;
}

long SHPIconFactory::configuredMemoryLimit() { return textureMemoryLimitKey.get(); }

SHPIconFactory::SHPIconFactory(bool atlas)
    : m_useAtlas(atlas)
    , m_memoryLimit(configuredMemoryLimit())
{
    auto* pixels = static_cast<unsigned char*>(std::calloc(4, 1));
    auto buffer = std::make_unique<ImageBuffer>();
    if (pixels && buffer->create(2, 2, PIXEL_8, pixels))
        m_placeholder = std::make_unique<TextureMapImage>(buffer.release(), TextureMap::OwnsData);
    if (atlas)
        m_atlas = std::make_unique<TextureAtlas>(TextureAtlas::Rows, 1024);
}

SHPIconFactory::~SHPIconFactory()
{
    dropPrefetched();
    m_repaint = nullptr;
    m_listeners.clear();
    // No GL context is current at process end: the pixels are freed, the
    // textures go with the context.
    for (auto& entry : m_images) {
        if (entry.second.owned)
            delete entry.second.image;
    }
    m_images.clear();
}

TextureMapImage* SHPIconFactory::getImage(const std::string& name, float rect[4], bool placeholder)
{
    setRect(rect, kWholeTexture);
    const auto known = m_images.find(name);
    if (known != m_images.end()) {
        setRect(rect, known->second.rect);
        if (!m_useAtlas && known->second.bytes)
            touch(name);
        return known->second.image;
    }
    if (TextureMapImage* image = takePrefetched(name))
        return image;
    if (!name.empty()) {
        float loaded[4] = { 0, 0, 1, 1 };
        if (TextureMapImage* image = loadImage(name, name, loaded, false)) {
            // loadImage entered it with its bytes counted.
            setRect(rect, loaded);
            return image;
        }
    }
    TextureMapImage* miss = placeholder ? m_placeholder.get() : nullptr;
    insertImage(miss, kWholeTexture, name);
    return miss;
}

TextureMapImage* SHPIconFactory::loadFile(const std::string& file, float rect[4], bool& owned)
{
    owned = false;
    if (m_useAtlas) {
        TextureAtlas::Rect placed;
        std::shared_ptr<TextureMapImage> page = m_atlas->getTexture(file, placed);
        if (!page) {
            std::unique_ptr<TextureMapImage> image = loadLocatedTextureMapImage(file, TextureMap::OwnsData);
            if (!image)
                return nullptr;
            if (!m_atlas->add(file, image->image()) || !(page = m_atlas->getTexture(file, placed))) {
                // The atlas did not take it: a texture of its own.
                owned = true;
                return image.release();
            }
        }
        const float r[4] = { placed.umin, placed.vmin, placed.umax, placed.vmax };
        setRect(rect, r);
        // The atlas keeps its pages alive as long as it lives.
        return page.get();
    }
    std::unique_ptr<TextureMapImage> image = loadLocatedTextureMapImage(file, TextureMap::OwnsData);
    owned = image != nullptr;
    return image.release();
}

void SHPIconFactory::watch(const std::string& file)
{
    if (file.empty() || !m_watchedNames.insert(file).second)
        return;
    auto job = std::make_unique<SHPIconFactoryUpdateJob>(file);
    if (FileUpdateJobRegistry::instance()->addJob(job.get()))
        job.release();
}

TextureMapImage* SHPIconFactory::loadImage(const std::string& file, const std::string& key, float rect[4], bool force)
{
    setRect(rect, kWholeTexture);
    if (!force && m_failedNames.count(key))
        return nullptr;
    float loaded[4] = { 0, 0, 1, 1 };
    bool owned = false;
    TextureMapImage* image = file.empty() ? nullptr : loadFile(file, loaded, owned);
    // Also for a file that failed, so that one written later is picked up.
    watch(file);
    if (image) {
        // A reload replaces the entry: the image it held is deleted and the
        // new one counted in its place.
        enter(key, image, owned, loaded);
        setRect(rect, loaded);
        return image;
    }
    if (!force) {
        // A forced reload that fails does not ask again: the provider that
        // reported the file has already answered.
        notifyListeners(key, 10.0f);
        m_failedNames.insert(key);
    }
    return nullptr;
}

TextureMapImage* SHPIconFactory::adoptImage(const std::string& name, std::unique_ptr<TextureMapImage> image)
{
    if (m_useAtlas || name.empty() || !image)
        return nullptr;
    const auto known = m_images.find(name);
    if (known != m_images.end())
        return known->second.image;
    watch(name);
    TextureMapImage* adopted = image.release();
    enter(name, adopted, true, kWholeTexture);
    return adopted;
}

void SHPIconFactory::prefetch(std::vector<std::string> names)
{
    if (m_useAtlas || names.empty())
        return;
    auto pending = std::make_unique<Prefetch>();
    pending->names = std::move(names);
    pending->decoding = std::async(std::launch::async, [names = pending->names] {
        std::vector<std::unique_ptr<TextureMapImage>> images;
        for (const std::string& name : names)
            images.push_back(name.empty() ? nullptr : loadLocatedTextureMapImage(name, TextureMap::OwnsData));
        return images;
    });
    m_prefetches.push_back(std::move(pending));
}

void SHPIconFactory::dropPrefetched()
{
    // A decoding still running is waited for by its future.
    m_prefetches.clear();
}

bool SHPIconFactory::hasPrefetched() const { return !m_prefetches.empty(); }

TextureMapImage* SHPIconFactory::takePrefetched(const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (auto it = m_prefetches.begin(); it != m_prefetches.end(); ++it) {
        Prefetch& pending = **it;
        const auto found = std::find(pending.names.begin(), pending.names.end(), name);
        if (found == pending.names.end())
            continue;
        if (pending.decoding.valid())
            pending.images = pending.decoding.get();
        const std::size_t index = std::size_t(found - pending.names.begin());
        std::unique_ptr<TextureMapImage> image
            = index < pending.images.size() ? std::move(pending.images[index]) : nullptr;
        // Taken once: a second name of the same file finds nothing here.
        pending.names[index].clear();
        if (std::all_of(pending.names.begin(), pending.names.end(), [](const std::string& n) { return n.empty(); }))
            m_prefetches.erase(it);
        return image ? adoptImage(name, std::move(image)) : nullptr;
    }
    return nullptr;
}

void SHPIconFactory::insertImage(TextureMapImage* image, const float rect[4], const std::string& name)
{
    const auto known = m_images.find(name);
    // The image loadImage entered keeps its ownership; anything else is the
    // caller's.
    const bool owned = known != m_images.end() && known->second.image == image && known->second.owned;
    enter(name, image, owned, rect ? rect : kWholeTexture);
}

void SHPIconFactory::enter(const std::string& name, TextureMapImage* image, bool owned, const float rect[4])
{
    Entry& entry = m_images[name];
    if (entry.image != image) {
        release(entry);
    } else {
        m_memoryUsed -= std::int64_t(entry.bytes);
        entry.bytes = 0;
    }
    entry.image = image;
    entry.owned = owned && image;
    // Misses and the shared placeholder are neither counted nor evicted.
    entry.bytes = image && image != m_placeholder.get() ? image->byteSize() : 0;
    m_memoryUsed += std::int64_t(entry.bytes);
    setRect(entry.rect, rect);
    if (!entry.bytes)
        forget(name);
    else if (!m_useAtlas && m_memoryUsed > m_memoryLimit)
        evictOne(name);
}

void SHPIconFactory::release(Entry& entry)
{
    m_memoryUsed -= std::int64_t(entry.bytes);
    if (entry.owned && entry.image) {
        // GL thread: the texture goes with the image.
        entry.image->deleteTexture();
        delete entry.image;
    }
    entry.image = nullptr;
    entry.owned = false;
    entry.bytes = 0;
}

void SHPIconFactory::evictOne(const std::string& keep)
{
    // The least recently found counted image; misses and the placeholder
    // never enter the list. No candidate: nothing happens.
    for (auto it = m_recentNames.rbegin(); it != m_recentNames.rend(); ++it) {
        if (*it == keep)
            continue;
        const std::string victim = *it;
        forget(victim);
        const auto found = m_images.find(victim);
        if (found != m_images.end()) {
            release(found->second);
            m_images.erase(found);
        }
        touch(keep);
        return;
    }
}

void SHPIconFactory::touch(const std::string& name)
{
    // Asked for in every frame by every icon that shows it: the name most
    // recently used is left where it is, any other moved to the front
    // without copying it.
    if (!m_recentNames.empty() && m_recentNames.front() == name)
        return;
    const auto place = m_recentPlace.find(name);
    if (place != m_recentPlace.end()) {
        m_recentNames.splice(m_recentNames.begin(), m_recentNames, place->second);
        return;
    }
    m_recentNames.push_front(name);
    m_recentPlace[name] = m_recentNames.begin();
}

void SHPIconFactory::forget(const std::string& name)
{
    const auto place = m_recentPlace.find(name);
    if (place == m_recentPlace.end())
        return;
    m_recentNames.erase(place->second);
    m_recentPlace.erase(place);
}

SHPIconFactory::ListenerHandle SHPIconFactory::addListener(Provider provider)
{
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.emplace_front(handle, std::move(provider));
    return handle;
}

void SHPIconFactory::removeListener(ListenerHandle handle)
{
    m_listeners.remove_if([handle](const auto& entry) { return entry.first == handle; });
}

void SHPIconFactory::setRepaint(std::function<void()> repaint) { m_repaint = std::move(repaint); }

bool SHPIconFactory::isFetchableName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // a drive letter
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

void SHPIconFactory::notifyListeners(const std::string& name, float priority)
{
    if (m_listeners.empty())
        return;
    if (!isFetchableName(name)) {
        logging::warning(logging::Important) << "Image name not handed to download providers: " << name;
        return;
    }
    // A copy: a provider may add or remove providers while it is asked.
    const auto listeners = m_listeners;
    for (const auto& entry : listeners) {
        Completion completion = [this](const std::string&) {
            if (m_repaint)
                m_repaint();
        };
        if (entry.second && entry.second(name, priority, std::move(completion)))
            break;
    }
}

void SHPIconFactory::clear()
{
    dropPrefetched();
    for (auto& entry : m_images)
        release(entry.second);
    m_images.clear();
    m_recentNames.clear();
    m_recentPlace.clear();
    m_failedNames.clear();
    m_watchedNames.clear();
    m_memoryUsed = 0;
}

// ---- reload job ----

SHPIconFactoryUpdateJob::SHPIconFactoryUpdateJob(std::string file)
    : FileUpdateJob(0)
    , m_file(std::move(file))
{
}

void SHPIconFactoryUpdateJob::execute(const std::string&)
{
    float rect[4];
    SHPIconFactory::instance(false).loadImage(m_file, m_file, rect, true);
}

std::set<std::string> SHPIconFactoryUpdateJob::fileNames() const
{
    return { FileUpdateJobRegistry::leafName(m_file) };
}

} // namespace shp
