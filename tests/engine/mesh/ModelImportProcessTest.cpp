// Model imports in a process of their own: whatever the work in the child
// does (abort, crash, stall, throw, a large answer), the calling process
// gets an answer or a sentence saying what went wrong, and runs on. Then
// the general-model reader on broken PLY files as a user might place them:
// a clear error naming the file, and the next model still reads.
#include "engine/mesh/ModelImportProcess.h"
#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "tests/engine/CapturedLog.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelExporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The limits of the cases below: a stall gives up after a second.
ModelImportProcess::Limits shortLimits()
{
    ModelImportProcess::Limits limits;
    // Room for a slow (instrumented) child; a stall still ends in seconds.
    limits.seconds = 5;
    limits.memoryBytes = std::uint64_t(512) << 20;
    return limits;
}


TEST(ModelImportProcess, WhateverTheChildDoesTheCallerGetsAnAnswerOrWhy)
{
    struct Case {
        const char* name;
        ModelImportProcess::Work work;
        bool ok;
        const char* says; // in the answer (ok) or in why
    };
    const std::string large(3 << 20, 'x');
    const std::vector<Case> cases = {
        { "answers", [](std::string& a, std::string&) { a = "model bytes"; return true; }, true, "model bytes" },
        // More than a pipe holds: the caller reads while the child writes.
        { "answers much", [&large](std::string& a, std::string&) { a = large; return true; }, true, "xxxx" },
        { "fails", [](std::string&, std::string& e) { e = "no faces"; return false; }, false, "no faces" },
        { "throws", [](std::string&, std::string&) -> bool { throw std::runtime_error("bad header"); }, false,
            "bad header" },
        { "aborts", [](std::string&, std::string&) -> bool { std::abort(); }, false, "aborted" },
        { "crashes", [](std::string&, std::string&) -> bool { std::raise(SIGSEGV); return true; }, false,
            "signal 11" },
        { "stalls",
            [](std::string&, std::string&) -> bool {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            },
            false, "no answer within 5 s" },
        { "exits", [](std::string&, std::string&) -> bool { std::_Exit(7); }, false, "exit status 7" },
    };
    for (const Case& c : cases) {
        std::string answer, why;
        const bool ok = ModelImportProcess::run(c.work, shortLimits(), answer, why);
        EXPECT_EQ(ok, c.ok) << c.name << ": " << why;
        EXPECT_NE((ok ? answer : why).find(c.says), std::string::npos) << c.name << ": " << (ok ? answer : why);
        if (ok) {
            EXPECT_TRUE(why.empty()) << c.name;
        }
    }
    std::string answer, why;
    EXPECT_TRUE(ModelImportProcess::run(
        [&large](std::string& a, std::string&) { a = large; return true; }, shortLimits(), answer, why));
    EXPECT_EQ(answer, large);
}

TEST(ModelImportProcess, TheMemoryLimitEndsOnlyTheChild)
{
    if (!ModelImportProcess::memoryLimitApplies())
        GTEST_SKIP() << "the sanitizers' runtimes reserve more address space than any limit";
    std::string answer, why;
    const bool ok = ModelImportProcess::run(
        [](std::string& a, std::string&) {
            std::vector<char> big(std::size_t(2) << 30, 'y');
            a.assign(1, big.back());
            return true;
        },
        shortLimits(), answer, why);
    EXPECT_FALSE(ok);
    EXPECT_NE(why.find("out of memory"), std::string::npos) << why;
}

TEST(ModelImportProcess, OffTheWorkRunsHere)
{
    ModelImportProcess::setEnabled(false);
    int here = 0;
    std::string answer, why;
    EXPECT_TRUE(ModelImportProcess::run(
        [&here](std::string& a, std::string&) {
            ++here;
            a = "x";
            return true;
        },
        shortLimits(), answer, why));
    ModelImportProcess::setEnabled(true);
    EXPECT_EQ(here, 1);
    EXPECT_TRUE(ModelImportProcess::run(
        [&here](std::string& a, std::string&) {
            ++here;
            a = "x";
            return true;
        },
        shortLimits(), answer, why));
    // The child's count is the child's.
    EXPECT_EQ(here, 1);
}

TEST(AssimpReader, ABrokenPlyIsAClearErrorNamingTheFileAndTheNextModelReads)
{
    TempDir temp;
    struct Case {
        const char* name;
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        { "billion.ply",
            "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
            "property float z\nend_header\n0 0 0\n",
            "more elements (1000000000)" },
        { "truncated.ply",
            "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 2\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n",
            "only 5 lines" },
    };
    enginetest::CapturedLog log;
    for (const Case& c : cases) {
        const std::string path = temp.file(c.name);
        std::ofstream(path) << c.text;
        SimpleMesh mesh;
        EXPECT_FALSE(mesh.loadFromFile(path)) << c.name;
        const std::string& why = SimpleMeshReader::lastFailure();
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        // Placing the model fails, and the reason stays for the message.
        PlaceableMesh placed(GeodCoordd(46.8, 9.8), 0.0, 1);
        EXPECT_THROW(placed.load(path), std::runtime_error) << c.name;
        EXPECT_NE(SimpleMeshReader::lastFailure().find(c.says), std::string::npos) << c.name;
    }
    log.take();

    std::string error;
    ASSERT_TRUE(meshmaker::writeModelFile(temp.file("fir.ply"), meshmaker::fir(), error)) << error;
    SimpleMesh fir;
    ASSERT_TRUE(fir.loadFromFile(temp.file("fir.ply")));
    EXPECT_FALSE(fir.parts.empty());
    EXPECT_TRUE(SimpleMeshReader::lastFailure().empty());
}

} // namespace
