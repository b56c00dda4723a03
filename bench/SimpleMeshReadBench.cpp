// Reading the demo's generated models (chalet, church, fir, broadleaf tree)
// as simple meshes, without their texture files, against a bare read of the
// same files' bytes into memory. The closing lines print the mesh reading
// time as a ratio of the bare read's.

#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/STLInputStream.h"
#include "tools/makemesh/lib/DemoModels.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The models written once into a folder of their own, without textures:
// only the mesh reading is measured.
const std::vector<std::string>& modelFiles()
{
    static std::vector<std::string> files;
    if (files.empty()) {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmarok-bench-meshes";
        std::filesystem::create_directories(dir);
        for (const meshmaker::DemoModel& m : meshmaker::demoModels()) {
            const std::string path = (dir / (m.name + ".mesh")).string();
            const std::vector<std::uint8_t> bytes = meshmaker::meshBytes(m.model);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            files.push_back(path);
        }
    }
    return files;
}

void BM_ReadModels_Mesh(benchmark::State& state)
{
    const auto& files = modelFiles();
    SimpleMeshDefaultReader reader;
    std::int64_t triangles = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            SimpleMesh mesh;
            streams::FileInputStream stream(file);
            // An empty file name: no texture files are looked for.
            if (!reader.read(mesh, &stream, ""))
                state.SkipWithError("a model did not read");
            triangles += mesh.triangleCount();
        }
    }
    benchmark::DoNotOptimize(triangles);
}
BENCHMARK(BM_ReadModels_Mesh);

void BM_ReadModels_Baseline(benchmark::State& state)
{
    const auto& files = modelFiles();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            in.seekg(0, std::ios::end);
            std::vector<char> buffer(std::size_t(in.tellg()));
            in.seekg(0);
            in.read(buffer.data(), std::streamsize(buffer.size()));
            benchmark::DoNotOptimize(buffer.data());
            bytes += std::int64_t(buffer.size());
        }
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ReadModels_Baseline);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Mesh")));
}
