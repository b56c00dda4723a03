// Mesh pools: the directory, loading a name once, adding under a taken name,
// removing, names that would leave the directory, and the instanceable
// pool's wrappers. No drawing here (see ShaderInstancingMeshTest).
#include "engine/mesh/MeshPool.h"
#include "engine/mesh/InstanceableMesh.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/SimpleMesh.h"
#include "tests/engine/CapturedLog.h"
#include "tools/makemesh/lib/DemoModels.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fstream>
#include <vector>

namespace {

// The path is the same for every run with the same name, so the folder is wiped first: files left
// by an earlier run, or by the same typed test run for the other pool type, can't satisfy a load.
// The result has no final slash, so callers add "/" before a file name.
std::string poolTestDir(const std::string& name)
{
    const std::string dir = QDir::tempPath().toStdString() + "/velmarok-meshpool-" + name;
    QDir(QString::fromStdString(dir)).removeRecursively();
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

// A failed ASSERT returns only from this helper, which must be void for that; the calling test
// runs on and then fails at its own load.
void writeFir(const std::string& path)
{
    std::string error;
    ASSERT_TRUE(meshmaker::writeMesh(path, meshmaker::fir(), error)) << error;
}

// A mesh that counts its deletions.
struct CountedMesh : SimpleMesh {
    explicit CountedMesh(int& deleted)
        : deleted(deleted)
    {
    }
    ~CountedMesh() override { ++deleted; }
    // The counter belongs to the test and must outlive the mesh, so tests declare it before the
    // pool whose destructor deletes meshes.
    int& deleted;
};

TEST(MeshPoolDirectory, FinalSlashIsAppendedOnlyWhereMissing)
{
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        { "meshes", "meshes/" },
        { "data/meshes/", "data/meshes/" },
        { "/opt/scene/meshes", "/opt/scene/meshes/" },
        { "", "" },
        { "/", "/" },
    };
    for (const auto& c : cases) {
        MeshPool pool;
        pool.setDirectory(c.text);
        EXPECT_EQ(pool.directory(), c.stored) << c.text;
    }
}

// Both kinds of pool behave alike in what MeshPool promises.
template <typename Pool> class MeshPoolKinds : public testing::Test {
};
using PoolTypes = testing::Types<MeshPool, InstanceableMeshPool>;
// Each TYPED_TEST below is compiled and run once per type in the list, with TypeParam standing for
// the pool.
TYPED_TEST_SUITE(MeshPoolKinds, PoolTypes);

TYPED_TEST(MeshPoolKinds, NameLoadedTwiceReadsItsFileOnce)
{
    const std::string dir = poolTestDir("once");
    writeFir(dir + "/fir.mesh");
    TypeParam pool;
    pool.setDirectory(dir);
    ASSERT_TRUE(pool.load("fir.mesh"));
    SimpleMesh* first = pool.find("fir.mesh");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parts.size(), 2u);
    // The file is gone: a second load can only answer from the pool.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir + "/fir.mesh")));
    EXPECT_TRUE(pool.load("fir.mesh"));
    // The same pointer shows the second load did not replace the mesh, so pointers that callers
    // hold stay valid.
    EXPECT_EQ(pool.find("fir.mesh"), first);
    EXPECT_EQ(pool.size(), 1u);
    // This name was never loaded and has no file, so the true result above came from the pooled
    // entry, not from a load that accepts any name.
    EXPECT_FALSE(pool.load("fir2.mesh"));
}

TYPED_TEST(MeshPoolKinds, MissingOrUnreadableFileLeavesThePoolUnchanged)
{
    const std::string dir = poolTestDir("bad");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // pool reads them.
    std::ofstream(dir + "/broken.mesh", std::ios::binary) << "not a mesh";
    TypeParam pool;
    pool.setDirectory(dir + "/");
    EXPECT_FALSE(pool.load("absent.mesh"));
    EXPECT_FALSE(pool.load("broken.mesh"));
    EXPECT_FALSE(pool.load("broken.unknownformat"));
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_FALSE(pool.find("broken.mesh"));
}

TYPED_TEST(MeshPoolKinds, TakenNameRefusesTheMeshAndTheCallerKeepsIt)
{
    int deleted = 0;
    TypeParam pool;
    auto* first = new CountedMesh(deleted);
    ASSERT_TRUE(pool.add("tree", first));
    auto* second = new CountedMesh(deleted);
    // Ownership passes only when add returns true. After a refusal the caller still owns the mesh,
    // which is why second is deleted by hand below; first is left to the pool.
    EXPECT_FALSE(pool.add("tree", second));
    EXPECT_EQ(pool.find("tree"), first);
    EXPECT_EQ(deleted, 0);
    delete second;
    EXPECT_FALSE(pool.add("nothing", nullptr));
    EXPECT_EQ(pool.size(), 1u);
}

TYPED_TEST(MeshPoolKinds, RemoveDeletesTheMeshAndPoolDeletesTheRest)
{
    int deleted = 0;
    {
        // The inner scope destroys the pool before the final count is read.
        TypeParam pool;
        ASSERT_TRUE(pool.add("a", new CountedMesh(deleted)));
        ASSERT_TRUE(pool.add("b", new CountedMesh(deleted)));
        ASSERT_TRUE(pool.add("c", new CountedMesh(deleted)));
        EXPECT_TRUE(pool.remove("b"));
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(pool.find("b"));
        EXPECT_FALSE(pool.remove("b"));
        EXPECT_FALSE(pool.remove("never"));
        EXPECT_EQ(deleted, 1);
        // The name is free again.
        EXPECT_TRUE(pool.add("b", new CountedMesh(deleted)));
    }
    // One deletion from remove("b"), then three when the pool goes: "a", "c" and the second "b".
    EXPECT_EQ(deleted, 4);
}

TYPED_TEST(MeshPoolKinds, NamesThatLeaveTheDirectoryAreRefused)
{
    const std::string root = poolTestDir("inside");
    QDir().mkpath(QString::fromStdString(root + "/meshes/trees"));
    // This file really exists beside the mesh directory, so a refusal can't be put down to a
    // missing file: "trees/../../outside.mesh" climbs from meshes/trees to the root and would find
    // it.
    writeFir(root + "/outside.mesh");
    writeFir(root + "/meshes/trees/fir.mesh");
    TypeParam pool;
    pool.setDirectory(root + "/meshes");
    for (const std::string& name : std::vector<std::string> { "../outside.mesh", "trees/../../outside.mesh",
             "..\\outside.mesh", root + "/outside.mesh", "/etc/passwd" }) {
        enginetest::CapturedLog log(1);
        EXPECT_FALSE(pool.load(name)) << name;
        // The log text tells a refused name from a file that merely failed to load.
        EXPECT_NE(log.take().find("leaves the mesh directory"), std::string::npos) << name;
    }
    EXPECT_EQ(pool.size(), 0u);
    // Folders below the directory are fine, with either separator.
    EXPECT_TRUE(pool.load("trees/fir.mesh"));
    EXPECT_TRUE(pool.load("trees\\fir.mesh"));
    EXPECT_TRUE(pool.find("trees\\fir.mesh"));
    // The backslash works as a separator for finding the file, but the pool keys entries by the
    // name as given, so the two spellings hold two separate meshes.
    EXPECT_NE(pool.find("trees\\fir.mesh"), pool.find("trees/fir.mesh"));
    // Without a directory a name is a path of its own.
    TypeParam plain;
    EXPECT_TRUE(plain.load(root + "/outside.mesh"));
}

TEST(InstanceableMeshPool, EveryAddedMeshGetsAWrapperThatGoesWithIt)
{
    const std::string dir = poolTestDir("wrappers");
    writeFir(dir + "/fir.mesh");
    InstanceableMeshPool pool;
    pool.setDirectory(dir);
    EXPECT_FALSE(pool.getInstanceable("fir.mesh"));
    ASSERT_TRUE(pool.load("fir.mesh"));
    InstanceableMesh* wrapper = pool.getInstanceable("fir.mesh");
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->getMesh(), pool.find("fir.mesh"));
    const InstanceableMeshPool& constPool = pool;
    EXPECT_EQ(constPool.getInstanceable("fir.mesh"), wrapper);

    auto* own = new SimpleMesh();
    ASSERT_TRUE(pool.add("own", own));
    ASSERT_TRUE(pool.getInstanceable("own"));
    EXPECT_EQ(pool.getInstanceable("own")->getMesh(), own);
    // A refused add makes no wrapper and keeps the first one.
    SimpleMesh other;
    InstanceableMesh* ownWrapper = pool.getInstanceable("own");
    // Passing the address of a local is sound only because the add is refused; a pool that
    // accepted it would later delete a stack object.
    EXPECT_FALSE(pool.add("own", &other));
    EXPECT_EQ(pool.getInstanceable("own"), ownWrapper);

    EXPECT_TRUE(pool.remove("fir.mesh"));
    EXPECT_FALSE(pool.getInstanceable("fir.mesh"));
    EXPECT_TRUE(pool.getInstanceable("own"));
    // Removed through the base class's slot as well.
    MeshPool& base = pool;
    // Called through a MeshPool reference, the wrapper goes only if its cleanup is reached by
    // virtual dispatch; a remove that merely hid the base's would leave it behind.
    EXPECT_TRUE(base.remove("own"));
    EXPECT_FALSE(pool.getInstanceable("own"));
}

} // namespace
