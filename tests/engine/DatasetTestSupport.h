#pragma once
// Datasets for the dataset tests: written with the dataset writer into a
// temporary folder, opened by a dataset whose instantiators keep each cell's
// text, and for "texturemap" channels a stand-in texture whose GL object is
// deleted through the deferred-delete queue.

#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/dataset/GeoReferencedDataset.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/datasettools/DatasetWriter.h"

#include <GL/glew.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace datasettest {

inline std::string cellText(const std::string& name, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return name + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
}

// The instance: the cell's text and, once bound on the GL thread, a texture.
struct CellInstance {
    std::string text;
    GLuint texture = 0;
};

class CellTextInstantiator : public StreamInstantiator {
public:
    using StreamInstantiator::instantiate;
    ~CellTextInstantiator() override { releaseIfHeld(); }
    bool instantiate(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* bytes,
        std::uint32_t size) override
    {
        instance = new CellInstance { std::string(reinterpret_cast<const char*>(bytes), size) };
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    void release() override
    {
        auto* cell = static_cast<CellInstance*>(instance);
        if (cell->texture)
            queueTextureDelete(cell->texture);
        delete cell;
        instance = nullptr;
    }
    std::uint32_t byteSize() const override { return instance ? 1024 : 0; }
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<CellTextInstantiator>(); }

    // Deletions that ran, and on which thread the last one did.
    static std::atomic<int>& deletedTextures()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    static std::thread::id& deletingThread()
    {
        static std::thread::id id;
        return id;
    }

private:
    struct TextureDelete : DeferredDeleteOp {
        explicit TextureDelete(GLuint name)
            : texture(name)
        {
        }
        void run() override
        {
            glDeleteTextures(1, &texture);
            deletingThread() = std::this_thread::get_id();
            ++deletedTextures();
        }
        GLuint texture;
    };
    static void queueTextureDelete(GLuint texture) { queueDeferredDelete(std::make_unique<TextureDelete>(texture)); }
};

class TestDataset : public GeoReferencedDataset {
public:
    explicit TestDataset(std::string main = "geometry")
        : m_main(std::move(main))
    {
    }
    ~TestDataset() override { close(); }
    std::string mainChannelName() const override { return m_main; }
    void registerInstantiatorFactories() override
    {
        for (const char* name : { "geometry", "texturemap", "normalmap" })
            registerInstantiatorFactory(
                name, std::make_shared<TemplatedStreamInstantiatorFactory<CellTextInstantiator>>());
    }

private:
    std::string m_main;
};

struct WrittenChannel {
    std::string name;
    std::uint32_t tileEdge = 64;
    std::uint32_t extraLevels = 0;
    // Given levels write the header as it stands (a faulty one too).
    std::uint32_t levels = 0;
};

// Writes "<dir>/<stem>.wb": UTM zone 32 north on WGS84, 10 m pixels, a
// raster of 500 x 300 pixels, every cell holding its cellText.
inline std::string writeDataset(const TempDir& dir, const std::string& stem,
    const std::vector<WrittenChannel>& channels, storewriter::ChannelGeoreference geo = {})
{
    if (geo.extentX == 2560.0) {
        geo.extentX = 5000;
        geo.extentY = -3000;
    }
    std::vector<storewriter::DatasetChannel> layouts;
    for (const WrittenChannel& channel : channels) {
        storewriter::ChannelGeoreference own = geo;
        own.tileEdge = channel.tileEdge;
        layouts.push_back({ storewriter::channelHeader(channel.name, own), channel.levels, channel.extraLevels });
    }
    const std::string path = dir.file(stem);
    storewriter::DatasetWriter writer;
    if (!writer.create(path, layouts))
        return "create: " + writer.error();
    for (std::uint32_t i = 0; i < channels.size(); ++i) {
        const std::string name = channels[i].name;
        if (!writer.fillChannel(i, [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
                return cellText(name, x, y, level);
            }))
            return "fill: " + writer.error();
    }
    if (!writer.finish())
        return "finish: " + writer.error();
    return path;
}

} // namespace datasettest
