// Instantiators, their factories and the registry a dataset keeps; the
// deferred-delete queue that carries GL deletions to the GL thread.
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/dataset/StreamInstantiatorFactory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records every call; the instance is the cell's text.
class RecordingInstantiator : public StreamInstantiator {
public:
    using StreamInstantiator::instantiate;
    // The release has to be called from this class: once the base destructor runs, a virtual call
    // no longer reaches this override and the string would leak.
    ~RecordingInstantiator() override { releaseIfHeld(); }
    bool instantiate(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* bytes,
        std::uint32_t size) override
    {
        calls.push_back("full");
        // Overwrites the pointer without freeing an earlier string, so the caller must have
        // released it first, as the six-argument instantiate does.
        instance = new std::string(reinterpret_cast<const char*>(bytes), size);
        // An empty cell reports failure but still leaves an empty string held, which needs its
        // release like a decoded one.
        return size != 0;
    }
    // Only records the fraction and creates no instance, so after a partial decode there is
    // nothing to release.
    bool instantiatePartial(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t,
        float fraction) override
    {
        calls.push_back("partial " + std::to_string(fraction));
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    void release() override
    {
        // The text is read before the string is deleted, and the pointer must not be null here;
        // releaseIfHeld sees to that.
        calls.push_back("release " + *static_cast<std::string*>(instance));
        delete static_cast<std::string*>(instance);
        instance = nullptr;
    }
    // The clone starts empty: neither the held string nor the recorded calls are shared, so no
    // string can be deleted twice.
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<RecordingInstantiator>(); }

    std::vector<std::string> calls;
};

class MarkerInstantiator : public RecordingInstantiator { };

const std::uint8_t* bytesOf(const char* text)
{
    return reinterpret_cast<const std::uint8_t*>(text);
}

} // namespace

TEST(StreamInstantiator, PipelineEntryReleasesFirstThenDecodesFullyOrPartially)
{
    RecordingInstantiator inst;
    // The calls go through the base class to reach its entry with a fraction: 1.0 leads to the
    // full decode and 0.5 to the partial one.
    StreamInstantiator& base = inst;
    EXPECT_TRUE(base.instantiate(0, 0, 0, bytesOf("one"), 3, 1.0f));
    EXPECT_TRUE(base.instantiate(0, 0, 0, bytesOf("two"), 3, 1.0f));
    EXPECT_TRUE(base.instantiate(0, 0, 0, bytesOf("x"), 1, 0.5f));
    // An empty cell fails to decode; the failure reaches the caller.
    EXPECT_FALSE(base.instantiate(0, 0, 0, bytesOf(""), 0, 1.0f));
    // No release stands before the last "full", because the partial decode before it left no
    // instance. The number has six decimals because std::to_string prints them.
    const std::vector<std::string> expected { "full", "release one", "full", "release two", "partial 0.500000",
        "full" };
    EXPECT_EQ(inst.calls, expected);
    EXPECT_EQ(inst.byteSize(), 0u);
    // Frees the empty string left by the failed decode; its empty text is why the last entry reads
    // "release " with nothing after it.
    inst.releaseIfHeld();
    EXPECT_EQ(inst.instance, nullptr);
    inst.releaseIfHeld(); // nothing held: no second release
    EXPECT_EQ(inst.calls.back(), "release ");
}

TEST(StreamInstantiatorRegistry, CreatesByNameReplacesAndRefusesUnknownNames)
{
    StreamInstantiatorRegistry registry;
    EXPECT_EQ(registry.create("geometry"), nullptr);
    EXPECT_FALSE(registry.hasFactory("geometry"));
    // An unknown name gives null from create but an exception from factory, so callers of factory
    // need no null check.
    try {
        registry.factory("geometry");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no StreamInstantiatorFactories registered for name 'geometry'");
    }

    registry.registerFactory("texturemap", std::make_shared<TemplatedStreamInstantiatorFactory<RecordingInstantiator>>());
    auto first = registry.create("texturemap");
    auto second = registry.create("texturemap");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    // Establishes that the first factory does not yield the marker type, without which the check
    // after the replacement would prove nothing.
    EXPECT_EQ(dynamic_cast<MarkerInstantiator*>(first.get()), nullptr);

    // The later registration wins.
    registry.registerFactory("texturemap", std::make_shared<TemplatedStreamInstantiatorFactory<MarkerInstantiator>>());
    EXPECT_NE(dynamic_cast<MarkerInstantiator*>(registry.create("texturemap").get()), nullptr);
    // Registering a name again replaces its entry and adds no second one.
    EXPECT_EQ(registry.size(), 1u);
    // Names are matched whole and byte-wise.
    EXPECT_EQ(registry.create("texturemap2"), nullptr);
    EXPECT_EQ(registry.create("Texturemap"), nullptr);
}

namespace {

// Holds references to the log and the thread id, so both must outlive the queued operation; the
// test flushes before they go out of scope.
struct CountingDelete : DeferredDeleteOp {
    CountingDelete(std::vector<int>& log, int id, std::thread::id& ranOn)
        : log(log)
        , id(id)
        , ranOn(ranOn)
    {
    }
    void run() override
    {
        log.push_back(id);
        ranOn = std::this_thread::get_id();
    }
    std::vector<int>& log;
    int id;
    std::thread::id& ranOn;
};

} // namespace

TEST(DeferredDeleteQueue, OperationsQueuedOnWorkersRunOnTheFlushingThreadOldestFirst)
{
    // The queue is shared by the whole process. Emptying it first discards what earlier tests
    // left, so that the count of 3 below is exact.
    flushTextureDeletes();
    std::vector<int> log;
    std::thread::id ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            queueDeferredDelete(std::make_unique<CountingDelete>(log, i, ranOn));
    });
    // Joining before reading orders the worker's writes before the checks; the log is still empty,
    // as queueing alone runs nothing.
    worker.join();
    EXPECT_EQ(deferredDeleteCount(), 3u);
    EXPECT_TRUE(log.empty());
    flushTextureDeletes();
    EXPECT_EQ(log, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(deferredDeleteCount(), 0u);
}
