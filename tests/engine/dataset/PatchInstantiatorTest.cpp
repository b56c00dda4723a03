// The geometry channel's instantiator: a decoded patch becomes the
// instance, a bad cell leaves none and says why in the log.
#include "engine/dataset/PatchInstantiator.h"
#include "foundation/Log.h"
#include "quadstore/QuadtreeCache.h"
#include "tests/engine/PatchTestSupport.h"
#include "tests/quadstore/QuadstoreTestSupport.h"
#include "tools/patchwriter/RandomTin.h"

#include <gtest/gtest.h>

using namespace patchtest;

namespace {

// Captures stderr for one test and restores the previous error level at scope end. GoogleTest
// allows one stderr capture at a time, and text() ends it, so a test calls text() once and keeps
// the result if it searches it twice.
class PatchErrorLog {
public:
    // The old level is saved in the initialiser, before the body overwrites it.
    PatchErrorLog()
        : m_level(logging::errorLevel())
    {
        logging::setErrorLevel(1);
        testing::internal::CaptureStderr();
    }
    ~PatchErrorLog() { logging::setErrorLevel(m_level); }
    std::string text() { return testing::internal::GetCapturedStderr(); }

private:
    unsigned m_level;
};

// Encodes a random network with 40 interior points at height exponent 0. EXPECT_TRUE is used
// because ASSERT_TRUE cannot return from a function that yields a value.
Bytes sampleCell()
{
    patchwriter::RandomTinOptions options;
    options.interiorPoints = 40;
    patchwriter::EncodedPatch encoded;
    std::string error;
    EXPECT_TRUE(patchwriter::encodeTin(patchwriter::randomTin(options), 0, encoded, &error)) << error;
    return encoded.bytes;
}

} // namespace

TEST(PatchInstantiator, DecodedPatchIsTheInstanceUntilReleased)
{
    const Bytes cell = sampleCell();
    PatchInstantiator inst;
    EXPECT_EQ(inst.byteSize(), 0u);
    inst.instantiate(3, 4, 5, cell.data(), std::uint32_t(cell.size()), 1.0f);
    ASSERT_NE(inst.patch(), nullptr);
    EXPECT_EQ(inst.instance, inst.patch());
    EXPECT_EQ(inst.byteSize(), inst.patch()->byteSize());
    // The size reported is that of the decoded vertices and indices, which outgrow the packed
    // cell.
    EXPECT_GT(inst.byteSize(), cell.size());
    EXPECT_EQ(inst.patch()->secondMesh(), nullptr);

    // A new cell replaces the instance.
    const Bytes small = write([] {
        patchwriter::PatchCell c;
        // Two default steps suffice: a boundary of four corners closes after 4 - 2 = 2 triangles.
        // The counts are filled in afterwards because they depend on the mesh.
        c.mesh.resize(2);
        patchwriter::fillCounts(c);
        return c;
    }());
    inst.instantiate(3, 4, 5, small.data(), std::uint32_t(small.size()), 1.0f);
    ASSERT_NE(inst.patch(), nullptr);
    // Four corners plus their four skirt vertices.
    EXPECT_EQ(inst.patch()->mesh()->vertexCount(), 8u);

    inst.release();
    EXPECT_EQ(inst.instance, nullptr);
    EXPECT_EQ(inst.byteSize(), 0u);
}

TEST(PatchInstantiator, BadCellLeavesNoInstanceAndLogsWhy)
{
    const Bytes good = sampleCell();
    const Bytes bad(good.begin(), good.begin() + good.size() / 2);
    PatchInstantiator inst;
    // A good patch is loaded first, so the null check below shows that a failed decode also drops
    // the earlier instance.
    inst.instantiate(0, 0, 0, good.data(), std::uint32_t(good.size()), 1.0f);
    ASSERT_NE(inst.patch(), nullptr);
    PatchErrorLog log;
    EXPECT_FALSE(inst.instantiate(7, 9, 4, bad.data(), std::uint32_t(bad.size())));
    EXPECT_EQ(inst.instance, nullptr);
    // Null data with size 0 takes the same failure path and is reported as an empty cell.
    EXPECT_FALSE(inst.instantiate(7, 9, 4, nullptr, 0));
    const std::string text = log.text();
    EXPECT_NE(text.find(" [e] PatchInstantiator: cannot decode the geometry cell (7, 9) of level 4 ("
                  + std::to_string(bad.size()) + " bytes): "),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("(0 bytes): empty cell"), std::string::npos) << text;
}

TEST(PatchInstantiator, NeverSerialisesAndClonesWithoutInstance)
{
    const Bytes cell = sampleCell();
    PatchInstantiator inst;
    inst.instantiate(0, 0, 0, cell.data(), std::uint32_t(cell.size()), 1.0f);
    std::unique_ptr<StreamInstantiator> copy = inst.clone();
    ASSERT_NE(dynamic_cast<PatchInstantiator*>(copy.get()), nullptr);
    // The clone carries over the georeference factory but not the decoded patch.
    EXPECT_EQ(copy->instance, nullptr);
    EXPECT_EQ(static_cast<PatchInstantiator*>(copy.get())->geoRefFactory(), inst.geoRefFactory());

    PatchErrorLog log;
    // Starts non-zero so that the 0 expected below must have been written by serialize().
    std::uint32_t size = 99;
    EXPECT_EQ(inst.serialize(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(log.text().find(" [e] PatchInstantiator: should never get here..."), std::string::npos);
    // The refused call leaves the held patch in place.
    EXPECT_NE(inst.patch(), nullptr);
}

// The factory asks the dataset for its georeference factory at each create.
TEST(PatchInstantiator, FactoryHandsTheDatasetsCurrentGeoRefFactory)
{
    GeoRefFactory* current = nullptr;
    StreamInstantiatorRegistry registry;
    // The lambda captures current by reference, so a later assignment is seen by the next create()
    // without registering again.
    registry.registerFactory("geometry", std::make_shared<PatchInstantiatorFactory>([&] { return current; }));
    std::unique_ptr<StreamInstantiator> first = registry.create("geometry");
    ASSERT_NE(dynamic_cast<PatchInstantiator*>(first.get()), nullptr);
    EXPECT_EQ(static_cast<PatchInstantiator*>(first.get())->geoRefFactory(), nullptr);
    current = reinterpret_cast<GeoRefFactory*>(&current); // only compared, never used
    std::unique_ptr<StreamInstantiator> second = registry.create("geometry");
    EXPECT_EQ(static_cast<PatchInstantiator*>(second.get())->geoRefFactory(), current);
    // The temporary clone lives until the end of the full expression, long enough for the
    // comparison.
    EXPECT_EQ(static_cast<PatchInstantiator*>(second->clone().get())->geoRefFactory(), current);
}

// Through the tile cache: the pipeline's worker decodes the cell and the
// requester receives the patch; a broken cell arrives as no patch at all.
TEST(PatchInstantiator, PatchesArriveThroughTheTileCache)
{
    const Bytes good = sampleCell();
    const Bytes bad(good.begin(), good.begin() + 40);
    quadtest::MemoryStore store(2);
    ASSERT_TRUE(store.writeCell(0, 0, 0, good.data(), std::uint32_t(good.size())));
    ASSERT_TRUE(store.writeCell(1, 0, 1, bad.data(), std::uint32_t(bad.size())));
    // Capture starts before the cache exists, so messages logged while it decodes are included.
    PatchErrorLog log;
    {
        // The inner block destroys the cache before the log is read and while the store it points
        // to is still alive.
        QuadtreeCache cache(store.levelCount(), store.extraLevelCount());
        ASSERT_TRUE(cache.init(std::make_unique<PatchInstantiator>(), &store));
        void* patch = nullptr;
        // A non-null start value makes the null result below meaningful: a cache that left the
        // pointer untouched would fail the test.
        void* broken = reinterpret_cast<void*>(&cache); // overwritten by the cache
        cache.nextRequestFrame();
        cache.getNode(0, 0, 0, &patch, 1.0f, true);
        cache.getNode(1, 0, 1, &broken, 1.0f, true);
        // The requests write through the addresses given to getNode(), so both pointers are
        // examined only after this call.
        cache.completeRequests();
        ASSERT_NE(patch, nullptr);
        EXPECT_EQ(static_cast<TerrainPatch*>(patch)->triangleCount(), decode(good)->triangleCount());
        EXPECT_EQ(broken, nullptr);
        // The patch goes back to the cache that delivered it, while that cache still exists.
        cache.releaseNode(patch, false);
        if (broken)
            cache.releaseNode(broken, false);
    }
    EXPECT_NE(log.text().find("PatchInstantiator: cannot decode the geometry cell (1, 0) of level 1"), std::string::npos);
}
