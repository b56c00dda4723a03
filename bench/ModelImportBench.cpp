// Reading the demo's models as the mesh maker writes them in common formats
// (OBJ with its materials and textures, PLY, STL) into simple meshes,
// against the bare import of the same files by the import library with the
// same post-processing. The closing lines print each format's reading time
// as a ratio of its bare import.

#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelExporter.h"

#include "bench/RatioReporter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// The models of one format, written once into a folder of their own.
const std::vector<std::string>& modelFiles(const std::string& format)
{
    static std::map<std::string, std::vector<std::string>> files;
    if (files.empty()) {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmarok-bench-models";
        std::string error;
        if (!meshmaker::writeDemoSources(dir.string(), error))
            return files[format];
        for (const meshmaker::DemoModel& m : meshmaker::demoModels())
            for (const std::string& f : meshmaker::exportFormats())
                files[f].push_back((dir / (m.name + "." + f)).string());
    }
    return files[format];
}

void readWithReader(benchmark::State& state, const std::string& format)
{
    const auto& files = modelFiles(format);
    if (files.empty())
        state.SkipWithError("the models were not written");
    SimpleMeshAssimpReader reader;
    std::int64_t triangles = 0;
    for (auto _ : state)
        for (const std::string& file : files) {
            SimpleMesh mesh;
            if (!reader.read(mesh, nullptr, file))
                state.SkipWithError("a model did not read");
            triangles += mesh.triangleCount();
        }
    benchmark::DoNotOptimize(triangles);
}

void importBare(benchmark::State& state, const std::string& format)
{
    const auto& files = modelFiles(format);
    if (files.empty())
        state.SkipWithError("the models were not written");
    std::int64_t faces = 0;
    for (auto _ : state)
        for (const std::string& file : files) {
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(file, SimpleMeshAssimpReader::importFlags());
            if (!scene)
                state.SkipWithError("a model did not import");
            else
                for (unsigned m = 0; m < scene->mNumMeshes; ++m)
                    faces += scene->mMeshes[m]->mNumFaces;
        }
    benchmark::DoNotOptimize(faces);
}

void BM_Obj_Reader(benchmark::State& state) { readWithReader(state, "obj"); }
void BM_Obj_Baseline(benchmark::State& state) { importBare(state, "obj"); }
void BM_Ply_Reader(benchmark::State& state) { readWithReader(state, "ply"); }
void BM_Ply_Baseline(benchmark::State& state) { importBare(state, "ply"); }
void BM_Stl_Reader(benchmark::State& state) { readWithReader(state, "stl"); }
void BM_Stl_Baseline(benchmark::State& state) { importBare(state, "stl"); }
BENCHMARK(BM_Obj_Reader);
BENCHMARK(BM_Obj_Baseline);
BENCHMARK(BM_Ply_Reader);
BENCHMARK(BM_Ply_Baseline);
BENCHMARK(BM_Stl_Reader);
BENCHMARK(BM_Stl_Baseline);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Reader")));
}
