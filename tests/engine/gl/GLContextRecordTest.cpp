// Per-context state: each GL context's record holds its own deferred-delete
// queue, vertex-program registries and attachments; a frame of one context
// runs only that context's deletions; the queue runs its operations outside
// its mutex; a released record runs what is queued, then abandons what
// comes later; its attachments go newest first with the record current.
#include "engine/dataset/TextureMapInstantiator.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/gl/GLContextRecord.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts runs and abandons; optionally runs a hook or throws when run.
class CountingOp : public DeferredDeleteOp {
public:
    CountingOp(std::atomic<int>& runs, std::atomic<int>* abandons = nullptr)
        : m_runs(runs)
        , m_abandons(abandons)
    {
    }
    void run() override
    {
        ++m_runs;
        if (hook)
            hook();
        if (fail)
            throw std::runtime_error("driver refused");
    }
    void abandon() override
    {
        if (m_abandons)
            ++*m_abandons;
    }
    std::function<void()> hook;
    bool fail = false;

private:
    std::atomic<int>& m_runs;
    std::atomic<int>* m_abandons;
};

std::unique_ptr<DeferredDeleteOp> counting(std::atomic<int>& runs, std::atomic<int>* abandons = nullptr)
{
    return std::make_unique<CountingOp>(runs, abandons);
}

// Two contexts' records, under keys of their own (no toolkit context).
struct TwoRecords {
    int keyA = 0, keyB = 0;
    std::shared_ptr<GLContextRecord> a = GLContextRecord::open(&keyA);
    std::shared_ptr<GLContextRecord> b = GLContextRecord::open(&keyB);
};

TEST(GLContextRecord, EachContextHasItsOwnQueueRegistriesAndAttachments)
{
    TwoRecords records;
    ASSERT_NE(records.a, records.b);
    EXPECT_EQ(GLContextRecord::open(&records.keyA), records.a); // one record per key
    EXPECT_EQ(GLContextRecord::find(&records.keyA), records.a.get());
    EXPECT_NE(records.a->deleteQueue(), records.b->deleteQueue());
    EXPECT_NE(&records.a->firstPrograms(), &records.b->firstPrograms());

    struct Marker : GLContextRecord::Attachment {
        int value = 0;
    };
    records.a->attachment<Marker>().value = 7;
    EXPECT_EQ(records.a->attachment<Marker>().value, 7);
    EXPECT_EQ(records.b->findAttachment<Marker>(), nullptr);
    EXPECT_EQ(records.b->attachment<Marker>().value, 0);

    // The static accessors answer the current record's.
    {
        GLContextRecord::Scope scope(records.a.get());
        EXPECT_EQ(&GLContextRecord::current(), records.a.get());
        EXPECT_EQ(&VertexProgramRegistry::first(), &records.a->firstPrograms());
        EXPECT_EQ(&VertexProgramRegistry::biquadratic(), &records.a->biquadraticPrograms());
        EXPECT_EQ(DeferredDeleteQueue::current(), records.a->deleteQueue());
        {
            GLContextRecord::Scope inner(records.b.get());
            EXPECT_EQ(&GLContextRecord::current(), records.b.get());
            GLContextRecord::Scope none(nullptr); // changes nothing
            EXPECT_EQ(&GLContextRecord::current(), records.b.get());
        }
        EXPECT_EQ(&GLContextRecord::current(), records.a.get());
    }
    EXPECT_EQ(&GLContextRecord::current(), &GLContextRecord::detached());

    // The last owner letting go releases the record and its key.
    const void* key = &records.keyA;
    records.a.reset();
    EXPECT_EQ(GLContextRecord::find(key), nullptr);
}

TEST(GLContextRecord, AFrameOfOneContextRunsOnlyThatContextsDeletions)
{
    TwoRecords records;
    std::atomic<int> runsA { 0 }, runsB { 0 };
    {
        GLContextRecord::Scope scope(records.a.get());
        queueDeferredDelete(counting(runsA));
        queueDeferredDelete(counting(runsA));
    }
    records.b->deleteQueue()->push(counting(runsB));

    enginetest::OwningTerrainEngine engineA(8, 8), engineB(8, 8);
    engineA.setContextRecord(records.a);
    engineB.setContextRecord(records.b);

    engineB.endFrame();
    EXPECT_EQ(runsA, 0);
    EXPECT_EQ(runsB, 1);
    EXPECT_EQ(records.a->deleteQueue()->size(), 2u);
    {
        // Nor does the flush of a dataset drawn in B.
        GLContextRecord::Scope scope(records.b.get());
        flushTextureDeletes();
        EXPECT_EQ(deferredDeleteCount(), 0u);
    }
    EXPECT_EQ(runsA, 0);

    engineA.endFrame();
    EXPECT_EQ(runsA, 2);
    EXPECT_EQ(records.a->deleteQueue()->size(), 0u);
}

TEST(DeferredDeleteQueue, RunsOutsideItsMutexOldestFirstAndSurvivesAThrowingOperation)
{
    DeferredDeleteQueue queue;
    std::vector<int> order;
    std::atomic<int> runs { 0 };
    for (int i = 0; i < 3; ++i) {
        auto op = std::make_unique<CountingOp>(runs);
        op->hook = [&order, &queue, &runs, i] {
            order.push_back(i);
            // Queuing from inside an operation would wait forever if the
            // queue held its mutex while running; it waits for the next run.
            if (i == 0)
                queue.push(std::make_unique<CountingOp>(runs));
        };
        op->fail = i == 1;
        queue.push(std::move(op));
    }
    logging::setLevels(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue.run(), 3u);
    const std::string log = testing::internal::GetCapturedStderr();
    logging::setLevels(0);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_NE(log.find("Deferred GL deletion failed: driver refused"), std::string::npos) << log;
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.run(), 1u);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(queue.run(), 0u);
}

TEST(DeferredDeleteQueue, WorkersQueueWhileTheGLThreadRunsAndEveryOperationRunsOnce)
{
    TwoRecords records;
    const std::shared_ptr<DeferredDeleteQueue> queue = records.a->deleteQueue();
    std::atomic<int> runs { 0 }, runsB { 0 };
    const int perWorker = 500;
    std::atomic<bool> done { false };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < perWorker; ++i)
                queue->push(counting(runs));
        });
    // The GL thread keeps running both queues meanwhile.
    std::thread gl([&] {
        while (!done) {
            records.b->deleteQueue()->run();
            queue->run();
        }
    });
    for (std::thread& worker : workers)
        worker.join();
    done = true;
    gl.join();
    queue->run();
    EXPECT_EQ(runs, 4 * perWorker);
    EXPECT_EQ(runsB, 0);
}

TEST(GLContextRecord, ReleaseRunsWhatIsQueuedThenAbandonsLaterOperations)
{
    std::atomic<int> runs { 0 }, abandons { 0 };
    int key = 0;
    auto record = GLContextRecord::open(&key);
    const std::shared_ptr<DeferredDeleteQueue> kept = record->deleteQueue(); // as an instantiator keeps it

    // Attachments go newest first, the record current while they go.
    std::vector<std::string> gone;
    GLContextRecord* const raw = record.get();
    struct Watched : GLContextRecord::Attachment {
        std::vector<std::string>* gone = nullptr;
        GLContextRecord* record = nullptr;
        std::string name;
        ~Watched() override
        {
            if (gone)
                gone->push_back(name + (&GLContextRecord::current() == record ? " current" : " elsewhere"));
        }
    };
    struct First : Watched { };
    struct Second : Watched { };
    First& first = record->attachment<First>();
    first.gone = &gone;
    first.record = raw;
    first.name = "first";
    Second& second = record->attachment<Second>();
    second.gone = &gone;
    second.record = raw;
    second.name = "second";

    kept->push(counting(runs, &abandons));
    record.reset();
    EXPECT_EQ(gone, (std::vector<std::string> { "second current", "first current" }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(kept->closed());

    kept->push(counting(runs, &abandons));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(abandons, 1);
    EXPECT_EQ(kept->size(), 0u);
    EXPECT_EQ(GLContextRecord::find(&key), nullptr);
}

TEST(GLContextRecord, TheCurrentGLContextsRecordIsFoundThroughItsShareGroup)
{
    testsupport::GLTestContext first(8, 8), second(8, 8);
    ASSERT_TRUE(first.valid()) << first.error().toStdString();
    ASSERT_TRUE(second.valid()) << second.error().toStdString();
    first.bind();
    const void* firstKey = GLContextRecord::currentContextKey();
    ASSERT_NE(firstKey, nullptr);
    auto firstRecord = GLContextRecord::open(firstKey);
    EXPECT_EQ(&GLContextRecord::current(), firstRecord.get());

    // Another context without a record of its own: the detached one.
    second.bind();
    EXPECT_NE(GLContextRecord::currentContextKey(), firstKey);
    EXPECT_EQ(&GLContextRecord::current(), &GLContextRecord::detached());
    auto secondRecord = GLContextRecord::open(GLContextRecord::currentContextKey());
    EXPECT_EQ(&GLContextRecord::current(), secondRecord.get());
    first.bind();
    EXPECT_EQ(&GLContextRecord::current(), firstRecord.get());

    // A thread with no context current reaches the detached record.
    GLContextRecord* seen = nullptr;
    std::thread([&] { seen = &GLContextRecord::current(); }).join();
    EXPECT_EQ(seen, &GLContextRecord::detached());

    secondRecord.reset();
    firstRecord.reset();
}

// The GL texture of a texture cell is deleted by the queue of the context it
// was made in, even when the cell is released on a worker while another
// context draws.
TEST(GLContextRecord, ATextureGoesToTheQueueOfTheContextThatMadeIt)
{
    testsupport::GLTestContext madeIn(8, 8), other(8, 8);
    ASSERT_TRUE(madeIn.valid()) << madeIn.error().toStdString();
    ASSERT_TRUE(other.valid()) << other.error().toStdString();
    madeIn.bind();
    auto madeInRecord = GLContextRecord::open(GLContextRecord::currentContextKey());
    other.bind();
    auto otherRecord = GLContextRecord::open(GLContextRecord::currentContextKey());

    ImageBuffer picture(8, 8, PIXEL_I8888);
    std::memset(picture.data(), 200, picture.byteCount());
    std::vector<uint8_t> encoded(picture.byteCount() * 2 + 4096);
    ImageCodec codec;
    codec.setImage(&picture);
    codec.setEncodedBuffer(encoded.data(), encoded.size());
    codec.setFormat(ImageCodec::PNG);
    ASSERT_TRUE(codec.encode());
    // The format code (u32, little-endian), then the encoded picture.
    std::vector<uint8_t> cell(4 + codec.encodedLength(), 0);
    cell[0] = uint8_t(ImageCodec::PNG);
    std::memcpy(cell.data() + 4, encoded.data(), codec.encodedLength());

    TextureMapInstantiator texture;
    ASSERT_TRUE(texture.instantiate(0, 0, 0, cell.data(), uint32_t(cell.size()), 1.0f));
    madeIn.bind();
    const unsigned name = texture.bind();
    ASSERT_NE(name, 0u);

    other.bind(); // the other context draws now
    std::thread([&] { texture.releaseIfHeld(); }).join();
    EXPECT_EQ(madeInRecord->deleteQueue()->size(), 1u);
    EXPECT_EQ(otherRecord->deleteQueue()->size(), 0u);
    flushTextureDeletes(); // the other context's frame
    EXPECT_EQ(madeInRecord->deleteQueue()->size(), 1u);

    madeIn.bind();
    EXPECT_TRUE(glIsTexture(name));
    flushTextureDeletes(); // the frame of the context that made it
    EXPECT_EQ(madeInRecord->deleteQueue()->size(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    otherRecord.reset();
    madeInRecord.reset();
}

} // namespace
