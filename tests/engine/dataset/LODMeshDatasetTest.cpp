// LOD-mesh datasets: opening with and without a vertex pool, where the pool
// files are looked for, what the channel header's settings do, the box file,
// and the mesh maker's village decoded cell by cell through the tile
// pipeline.
#include "tests/CapturedLog.h"
#include "tests/engine/LODMeshTestSupport.h"

#include "config/INIFile.h"
#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshDataset.h"
#include "engine/dataset/LODMeshInstantiator.h"
#include "engine/dataset/VertexPool.h"
#include "tools/makemesh/lib/LODMeshVillage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace lodmeshtest;

namespace {

// Sets INI keys for the life of the object and removes them after.
class IniKeys {
public:
    // Remembers each key as it sets it, for the destructor to erase. A value the key had before is
    // overwritten and not put back, so use it for keys that nothing else in the run relies on.
    IniKeys(std::initializer_list<std::pair<std::string, std::string>> keys)
    {
        for (const auto& key : keys) {
            INIFile::instance().setString(key.first, key.second);
            m_keys.push_back(key.first);
        }
    }
    ~IniKeys()
    {
        for (const std::string& key : m_keys)
            INIFile::instance().erase(key);
    }

private:
    std::vector<std::string> m_keys;
};

// Four pool files at base level 1 under the prefix: one vertex each.
void writePool(const std::string& prefix)
{
    for (int i = 0; i < 4; ++i)
        writeFile(prefix + std::to_string(i) + ".vp", poolFile(1, { float(i), 0, 0 }));
}

// Folds the outcomes of open into one string a table can hold: empty when it opened, "false" when
// it returned false, otherwise the text of the runtime_error. Other exception types pass through
// and fail the test.
std::string openFailure(LODMeshDataset& dataset, const std::string& path)
{
    try {
        return dataset.open(path) ? "" : "false";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

} // namespace

TEST(LODMeshDataset, FindsItsVertexPoolWhereTheSettingsSay)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("terrain/vp"));
    std::filesystem::create_directories(dir.file("terrain/own"));
    // The pool folders in the cases are relative: "vp" must resolve to terrain/vp/ below this base
    // directory.
    IniKeys base { { "BASE_DIR", dir.path() } };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> keys;
        // The pool mode written to the channel header. In the mode 2 cases no setting names a
        // level and 1 is expected; the mode 0 cases take it from the INI keys.
        std::uint32_t mode;
        std::string prefix; // relative to the folder
        std::uint32_t level;
    };
    // The specific keys start with the dataset's name in capitals, so the file "stadt" is governed
    // by STADT_VP_DIR and STADT_VP_BASELEVEL. In the last case both level keys are set, 2 and 1,
    // and the specific one wins.
    const Case cases[] = {
        { "beside the dataset", {}, 2, "stadt-", 1 },
        { "VERTEX_POOL_DIR", { { "VERTEX_POOL_DIR", "vp" } }, 2, "terrain/vp/", 1 },
        { "NAME_VP_DIR", { { "STADT_VP_DIR", "own" } }, 2, "terrain/own/", 1 },
        { "mode 0 takes VERTEX_POOL_BASELEVEL", { { "VERTEX_POOL_BASELEVEL", "2" } }, 0, "stadt-", 2 },
        { "NAME_VP_BASELEVEL overrides it", { { "VERTEX_POOL_BASELEVEL", "2" }, { "STADT_VP_BASELEVEL", "1" } }, 0,
            "stadt-", 1 },
    };
    for (const Case& c : cases) {
        SmallDataset how;
        how.poolMode = c.mode;
        const std::string path = writeSmallDataset(dir, "stadt", how);
        ASSERT_FALSE(path.empty());
        const std::string prefix = dir.file(c.prefix);
        // Base level L has 4^L files, written as 1 << 2L: 4 for level 1 and 16 for level 2. They
        // are put only under the prefix the case expects, so looking elsewhere finds no pool.
        for (std::uint32_t i = 0; i < (1u << (2 * c.level)); ++i)
            writeFile(prefix + std::to_string(i) + ".vp", poolFile(1, { float(i), 0, 0 }));
        IniKeys keys { };
        // Set before open, which is when the dataset looks up where its pool lies and at which
        // level.
        for (const auto& key : c.keys)
            INIFile::instance().setString(key.first, key.second);
        LODMeshDataset dataset;
        EXPECT_EQ(openFailure(dataset, path), "") << c.what;
        EXPECT_EQ(dataset.datasetName(), "STADT");
        EXPECT_EQ(dataset.vertexPoolPrefix(), prefix) << c.what;
        ASSERT_NE(dataset.vertexPool(), nullptr) << c.what;
        EXPECT_EQ(dataset.vertexPool()->level(), c.level) << c.what;
        EXPECT_EQ(dataset.vertexPool()->cellCount(), std::size_t(1) << (2 * c.level)) << c.what;
        EXPECT_TRUE(dataset.using_vertex_pool());
        // A key left behind would steer the next case: VERTEX_POOL_DIR would still be set while
        // STADT_VP_DIR is tried.
        for (const auto& key : c.keys)
            INIFile::instance().erase(key.first);
        // Three cases share the prefix "stadt-". Without the removal, a later one could open on
        // files written for an earlier one.
        for (std::uint32_t i = 0; i < (1u << (2 * c.level)); ++i)
            std::filesystem::remove(prefix + std::to_string(i) + ".vp");
    }
}

TEST(LODMeshDataset, HeaderSettingsAndBoxFileDecideWhetherItOpens)
{
    TempDir dir;
    struct Case {
        const char* what;
        SmallDataset how;
        bool poolFiles;
        // What openFailure must return. A bad header value or a pool that can't be loaded throws,
        // while a bad or absent box file makes open return false.
        std::string failure; // "" opens
        const char* logged;
    };
    SmallDataset noPool;
    SmallDataset pool;
    pool.poolMode = 2;
    SmallDataset flip3;
    flip3.flipV = 3;
    SmallDataset magic;
    magic.boxMagic = "LODMeshBX";
    SmallDataset noBoxes;
    noBoxes.boxes = false;
    // Base level 12 doesn't exist in a dataset of 3 levels. The exception is the same as for
    // missing pool files, so the log line is what tells the two causes apart.
    SmallDataset deepPool;
    deepPool.poolMode = 2;
    deepPool.baseLevel = 12;
    const Case cases[] = {
        { "mode 1 without pool files", noPool, false, "", "" },
        { "mode 2 with its pool", pool, true, "", "" },
        { "mode 2 without a readable pool file", pool, false, "loading vertex pool failed in dataset 'STADT'",
            "Error opening vertex pool " },
        { "texture_flip_v 3", flip3, false, "invalid value in header (lod_mesh_settings.texture_flip_v)", "" },
        { "another magic", magic, false, "false", "Error opening LOD mesh bounding box file " },
        { "no box file", noBoxes, false, "false", "Error opening LOD mesh bounding box file " },
        { "a base level beyond the levels", deepPool, false, "loading vertex pool failed in dataset 'STADT'",
            "is outside its 3 levels" },
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder. Otherwise the pool files of the second case would
        // let the third one open, and an earlier box file would still be there for the case that
        // has none.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        const std::string path = writeSmallDataset(dir, "stadt", c.how);
        ASSERT_FALSE(path.empty()) << c.what;
        if (c.poolFiles)
            writePool(path + "-");
        LODMeshDataset dataset;
        testsupport::CapturedLog log(10);
        EXPECT_EQ(openFailure(dataset, path), c.failure) << c.what;
        const std::string lines = log.take();
        EXPECT_NE(lines.find(c.logged), std::string::npos) << c.what << ": " << lines;
        EXPECT_EQ(dataset.isOpen(), c.failure.empty()) << c.what;
        // A pool exists only after a successful open in mode 2; a failed open must not leave one
        // behind.
        EXPECT_EQ(dataset.vertexPool() != nullptr, c.failure.empty() && c.how.poolMode == 2) << c.what;
        if (c.failure.empty()) {
            EXPECT_EQ(dataset.boundingBoxes().levelCount(), 3u) << c.what;
        }
    }

    // Before any header the pool's state is unknown.
    LODMeshDataset fresh;
    // The call must throw, not answer false, since false would read as a dataset known to have no
    // pool.
    try {
        fresh.using_vertex_pool();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "call to LODMeshDataset::using_vertex_pool() before state is known");
    }
    EXPECT_EQ(fresh.mainChannelName(), "lod_meshes");
}

// The maker's village, with and without a pool, JPEG and DXT1 textures:
// every cell opens and decodes through the dataset's cache; cells of levels
// 4 to 6 hold meshes, coarser ones none.
TEST(LODMeshDataset, TheVillageDecodesThroughTheTilePipeline)
{
    TempDir dir;
    struct Case {
        const char* what;
        bool pool, dxt1;
    };
    for (const Case& c : { Case { "pool, JPEG", true, false }, Case { "no pool, DXT1", false, true } }) {
        meshmaker::LODMeshVillageOptions options;
        options.houses = 12;
        options.vertexPool = c.pool;
        options.dxt1 = c.dxt1;
        std::string error;
        meshmaker::LODMeshVillageResult made;
        const std::string path = dir.file(c.pool ? "pooled" : "plain");
        ASSERT_TRUE(meshmaker::writeLODMeshVillage(path, options, error, &made)) << error;
        // Twelve houses make 36 meshes, three per house. The same total is counted again below
        // from the decoded cells.
        EXPECT_EQ(made.meshes, 36u) << c.what;
        EXPECT_EQ(made.poolFiles > 0, c.pool) << c.what;

        LODMeshDataset dataset;
        ASSERT_EQ(openFailure(dataset, path), "") << c.what;
        EXPECT_EQ(dataset.vertexPool() != nullptr, c.pool);
        const int channel = dataset.channelIndex("lod_meshes");
        ASSERT_GE(channel, 0);
        // The dataset is given the address of mesh and fills it in when the request completes, so
        // a slot must stay where it is from the request until then.
        struct Slot {
            std::uint32_t x, y, level;
            void* mesh = nullptr;
        };
        std::vector<Slot> wanted;
        wanted.reserve(2000);
        // Level L is a grid of 2^L by 2^L cells, up to 64 by 64 at level 6. All slots are gathered
        // before the first request, so growth of the vector can't move one whose address has been
        // handed out.
        for (std::uint32_t level = 0; level < 7; ++level)
            for (std::uint32_t y = 0; y < (1u << level); ++y)
                for (std::uint32_t x = 0; x < (1u << level); ++x)
                    if (dataset.hasCell(unsigned(channel), x, y, level))
                        wanted.push_back({ x, y, level });
        ASSERT_EQ(wanted.size(), made.cells) << c.what;
        dataset.nextRequestFrame();
        for (Slot& s : wanted)
            dataset.requestNode(unsigned(channel), s.x, s.y, s.level, 0, &s.mesh, 1.0f, true);
        testsupport::CapturedLog log(1);
        // Works off the requests made above; the mesh pointers are read only after this. An empty
        // log then shows that no cell was complained about on the way.
        dataset.completeRequestsAll();
        EXPECT_EQ(log.take(), "") << c.what;
        std::uint32_t meshes = 0;
        for (Slot& s : wanted) {
            // Coarse cells are included: a cell without meshes still yields an object, with a mesh
            // count of 0.
            ASSERT_NE(s.mesh, nullptr) << c.what << " " << s.x << "," << s.y << "@" << s.level;
            auto* mesh = static_cast<LODMesh*>(s.mesh);
            EXPECT_EQ(mesh->meshCount() > 0, s.level >= 4) << s.level;
            for (std::uint32_t i = 0; i < mesh->meshCount(); ++i)
                EXPECT_NE(mesh->texture(i), nullptr) << c.what;
            meshes += mesh->meshCount();
            // Pairs with this slot's request. The mesh belongs to the dataset's cache, so its
            // meshes are counted and its textures checked before it is given back.
            dataset.releaseNode(unsigned(channel), s.x, s.y, s.level, s.mesh);
        }
        EXPECT_EQ(meshes, made.meshes) << c.what;
    }
}
