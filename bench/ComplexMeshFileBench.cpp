// Reading and writing the maker's church as a complex-mesh file against a
// bare read and a bare write of the same bytes. The closing lines print each
// as a ratio of its baseline.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshFile.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/MeshModel.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The church is generated, loaded and written as a complex-mesh file once, on first use, and all
// four benchmarks work from that result. The File benchmarks go through the mesh reader and
// writer, the Baseline ones move the same number of bytes with plain streams. The bytes kept here
// are both the payload of the bare write and the length of the bare read.
struct Church {
    std::string dir;
    std::string file; // the complex-mesh file
    std::unique_ptr<mesh::ComplexMesh> mesh;
    std::vector<char> bytes;
};

Church& church()
{
    static Church c = [] {
        Church made;
        mesh::registerComplexMeshPlugins();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmarok-bench-complexmesh";
        std::filesystem::create_directories(dir);
        made.dir = dir.string();
        std::string error;
        meshmaker::writeMesh((dir / "church.mesh").string(), meshmaker::church(), error);
        made.mesh.reset(mesh::loadComplexMesh((dir / "church.mesh").string()));
        made.file = (dir / "church.cpm").string();
        // A church that did not load leaves mesh null and is not written; BM_WriteChurch_File
        // tests for this and reports it.
        if (made.mesh)
            mesh::complexMeshWriterRegistry().find(FourCC("CMPM"))->write(*made.mesh, made.file);
        std::ifstream in(made.file, std::ios::binary);
        made.bytes.assign(std::istreambuf_iterator<char>(in), {});
        return made;
    }();
    return c;
}

void BM_ReadChurch_File(benchmark::State& state)
{
    const Church& c = church();
    for (auto _ : state) {
        // The mesh is destroyed at the end of each iteration, so its destruction is part of the
        // measured time.
        std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(c.file));
        if (!m)
            state.SkipWithError("the church did not read");
        benchmark::DoNotOptimize(m.get());
    }
}
BENCHMARK(BM_ReadChurch_File);

void BM_ReadChurch_Baseline(benchmark::State& state)
{
    const Church& c = church();
    for (auto _ : state) {
        // Opening the file and allocating the buffer are measured too, as a fresh stream and
        // vector are made each time.
        std::ifstream in(c.file, std::ios::binary);
        std::vector<char> buffer(c.bytes.size());
        in.read(buffer.data(), std::streamsize(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ReadChurch_Baseline);

void BM_WriteChurch_File(benchmark::State& state)
{
    Church& c = church();
    // Looked up after church() has been called, since the plugins are registered there.
    mesh::ComplexMeshDefaultWriter* writer = mesh::complexMeshWriterRegistry().find(FourCC("CMPM"));
    const std::string out = c.dir + "/written.cpm";
    for (auto _ : state)
        if (!c.mesh || !writer->write(*c.mesh, out))
            state.SkipWithError("the church did not write");
}
BENCHMARK(BM_WriteChurch_File);

void BM_WriteChurch_Baseline(benchmark::State& state)
{
    const Church& c = church();
    const std::string out = c.dir + "/bare.cpm";
    const std::string partial = out + ".partial";
    for (auto _ : state) {
        {
            // The inner braces close the stream, which flushes it, before the rename puts the
            // finished file in place of the previous iteration's.
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(c.bytes.data(), std::streamsize(c.bytes.size()));
        }
        std::filesystem::rename(partial, out);
    }
}
BENCHMARK(BM_WriteChurch_Baseline);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("File")));
}
