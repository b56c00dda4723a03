// makemesh: native mesh files for the viewer.
//
//   makemesh convert IN OUT.mesh   any model the Open Asset Import Library
//                                  reads (OBJ, PLY, glTF, 3DS, ...) as a
//                                  native mesh, its textures as OUT.N.png
//   makemesh flt IN OUT.flt [--revision N]
//                                  any model the import library reads as an
//                                  OpenFlight file (revision 1570 unless
//                                  given), its textures as OUT_N.png
//   makemesh cpm IN OUT.cpm        a mesh file the viewer reads (a native
//                                  ".mesh", a ".cpm") as a complex-mesh
//                                  file, written by the viewer's own writer
//   makemesh models DIR            the generated demo models (DIR is made
//                                  when missing): chalet.mesh
//                                  (with chalet.1.png), church.mesh,
//                                  fir.mesh, broadleaf.mesh
//   makemesh sources DIR           the demo models as common model files,
//                                  each as NAME.obj (with NAME.mtl and
//                                  NAME_N.png), NAME.ply and NAME.stl
//   makemesh village OUT.lxpc [--houses N]
//                                  an instance list of N houses (8) on the
//                                  generated relief's valley floor
//   makemesh forest OUT.shp [--trees N] [--geographic] [--width W]
//                           [--height H] [--variance P]
//                                  a point shapefile of N trees (60) on the
//                                  slope beside them: fields IMAGE, WIDTH (1),
//                                  HEIGHT (1), VARIANCE (10 percent); in UTM
//                                  32 north, or longitude/latitude
//   makemesh lodmeshes OUT [--houses N] [--no-pool] [--dxt1]
//                                  a village of N textured houses (60) east
//                                  of the hamlet as a LOD-mesh dataset:
//                                  OUT.wb, OUT.bb and the vertex pool
//                                  OUT-N.vp (none with --no-pool); JPEG
//                                  textures, or DXT1 blocks with --dxt1
//   makemesh cells OUT.dat [--cells N] [--quads N] [--texture N]
//                                  N x N cells (4) of the relief's surface
//                                  west of the hamlet as a cell file, each
//                                  of N x N quads (16) with its N-pixel PNG
//                                  texture (64) OUT_I.png beside it
//   makemesh lightmap NAME DIR     the demo model NAME (chalet, church, fir,
//                                  broadleaf) as DIR/NAME.mesh and its
//                                  light-map mesh DIR/NAME-light.mesh (one
//                                  part, one texture: a baked shading)
//   makemesh cad OUT               a CAD mesh file of a guesthouse west of
//                                  the hamlet, with its texture as
//                                  <OUT without extension>.jpg

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshFile.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "engine/mesh/ModelImportProcess.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "tools/makemesh/lib/CellFile.h"
#include "tools/makemesh/lib/CadHouse.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/InstanceLists.h"
#include "tools/makemesh/lib/LightMapBaker.h"
#include "tools/makemesh/lib/LODMeshVillage.h"
#include "tools/makemesh/lib/ModelConverter.h"
#include "tools/makemesh/lib/ModelExporter.h"
#include "tools/makemesh/lib/OpenFlightWriter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: makemesh convert IN OUT.mesh\n"
                 "       makemesh flt IN OUT.flt [--revision N]\n"
                 "       makemesh cpm IN OUT.cpm\n"
                 "       makemesh models DIR\n"
                 "       makemesh sources DIR\n"
                 "       makemesh village OUT.lxpc [--houses N]\n"
                 "       makemesh forest OUT.shp [--trees N] [--geographic] [--width W] [--height H] [--variance P]\n"
                 "       makemesh lodmeshes OUT [--houses N] [--no-pool] [--dxt1]\n"
                 "       makemesh cells OUT.dat [--cells N] [--quads N] [--texture N]\n"
                 "       makemesh lightmap NAME DIR\n"
                 "       makemesh cad OUT\n";
    return 2;
}

// A number option's value; false for a text that is not one number.
bool numberOf(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value);
}

bool countOf(const char* text, unsigned& value)
{
    double number = 0;
    if (!numberOf(text, number) || number < 0 || number > 1000000 || number != std::floor(number))
        return false;
    value = unsigned(number);
    return true;
}

int makeLists(const std::string& command, int argc, char** argv)
{
    const std::string out = argv[2];
    meshmaker::ForestOptions forest;
    unsigned houses = 8;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (command == "village" && option == "--houses" && hasValue)
            ok = countOf(argv[++i], houses);
        else if (command == "forest" && option == "--trees" && hasValue)
            ok = countOf(argv[++i], forest.trees);
        else if (command == "forest" && option == "--geographic")
            forest.geographic = true;
        else if (command == "forest" && option == "--width" && hasValue)
            ok = numberOf(argv[++i], forest.width);
        else if (command == "forest" && option == "--height" && hasValue)
            ok = numberOf(argv[++i], forest.height);
        else if (command == "forest" && option == "--variance" && hasValue)
            ok = numberOf(argv[++i], forest.variance);
        else {
            std::cerr << "makemesh: unknown option " << option << "\n";
            return usage();
        }
        if (!ok) {
            std::cerr << "makemesh: " << option << " needs a number, not '" << argv[i] << "'\n";
            return 2;
        }
    }
    std::string error;
    const bool done = command == "village" ? meshmaker::writeHamlet(out, houses, error)
                                           : meshmaker::writeForest(out, forest, error);
    if (!done) {
        std::cerr << "makemesh: " << error << "\n";
        return 1;
    }
    return 0;
}

int makeLODMeshes(int argc, char** argv)
{
    meshmaker::LODMeshVillageOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--houses" && i + 1 < argc) {
            if (!countOf(argv[++i], options.houses) || options.houses == 0 || options.houses > 400) {
                std::cerr << "makemesh: --houses needs a count of 1 to 400, not '" << argv[i] << "'\n";
                return 2;
            }
        } else if (option == "--no-pool") {
            options.vertexPool = false;
        } else if (option == "--dxt1") {
            options.dxt1 = true;
        } else {
            std::cerr << "makemesh: unknown option " << option << "\n";
            return usage();
        }
    }
    std::string error;
    meshmaker::LODMeshVillageResult result;
    if (!meshmaker::writeLODMeshVillage(argv[2], options, error, &result)) {
        std::cerr << "makemesh: " << error << "\n";
        return 1;
    }
    std::cout << argv[2] << ": " << result.cells << " cells, " << result.meshes << " meshes, " << result.poolFiles
              << " pool files\n";
    return 0;
}

int makeOpenFlight(int argc, char** argv)
{
    unsigned revision = 1570;
    if (argc == 6 && std::strcmp(argv[4], "--revision") == 0) {
        if (!countOf(argv[5], revision) || revision > 100000) {
            std::cerr << "makemesh: --revision needs a number, not '" << argv[5] << "'\n";
            return 2;
        }
    } else if (argc != 4) {
        return usage();
    }
    std::string error;
    meshmaker::MeshModel model;
    if (!meshmaker::convertModel(argv[2], model, error)
        || !meshmaker::writeOpenFlight(argv[3], model, error, std::int32_t(revision))) {
        std::cerr << "makemesh: " << error << "\n";
        return 1;
    }
    std::cout << argv[3] << ": " << model.vertices.size() << " vertices, " << model.triangleCount() << " triangles, "
              << model.parts.size() << " objects, " << model.textures.size() << " textures, revision " << revision
              << "\n";
    return 0;
}

int makeCells(int argc, char** argv)
{
    meshmaker::CellFileOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        unsigned* value = option == "--cells" ? &options.cellsPerSide
            : option == "--quads"             ? &options.quadsPerCell
            : option == "--texture"           ? &options.textureEdge
                                              : nullptr;
        if (!value || i + 1 >= argc) {
            std::cerr << "makemesh: unknown option " << option << "\n";
            return usage();
        }
        const unsigned limit = option == "--texture" ? 4096 : 256;
        if (!countOf(argv[++i], *value) || *value == 0 || *value > limit || (option == "--texture" && *value < 4)) {
            std::cerr << "makemesh: " << option << " needs a count up to " << limit << ", not '" << argv[i] << "'\n";
            return 2;
        }
    }
    std::string error;
    meshmaker::CellFileResult result;
    if (!meshmaker::writeReliefCells(argv[2], options, error, &result)) {
        std::cerr << "makemesh: " << error << "\n";
        return 1;
    }
    std::cout << argv[2] << ": " << result.cells << " cells, " << result.vertices << " vertices, " << result.indices
              << " indices, origin (" << std::fixed << std::setprecision(1) << result.origin.x << ", "
              << result.origin.y << ", " << result.origin.z << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage();
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "lodmeshes") == 0)
        return makeLODMeshes(argc, argv);
    if (argc >= 3 && (std::strcmp(argv[1], "village") == 0 || std::strcmp(argv[1], "forest") == 0))
        return makeLists(argv[1], argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "cells") == 0)
        return makeCells(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "flt") == 0)
        return makeOpenFlight(argc, argv);
    if (argc != 3 && argc != 4)
        return usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "convert" && argc == 4) {
        const std::string input = argv[2], output = argv[3];
        // The viewer's road: a PLY header the library would spin on or
        // allocate for without bound is refused before it sees it, and the
        // library runs in a process of its own, whose abort or crash is a
        // file that does not read rather than the tool's end.
        std::string why;
        if (!SimpleMeshAssimpReader::plausiblePly(input, why)) {
            std::cerr << "makemesh: cannot read " << input << ": PLY header announces " << why << "\n";
            return 1;
        }
        ModelImportProcess::Limits limits;
        limits.seconds = 3600;
        limits.memoryBytes = std::uint64_t(16) << 30;
        std::string summary;
        const bool converted = ModelImportProcess::run(
            [&input, &output](std::string& answer, std::string& failure) {
                meshmaker::MeshModel model;
                meshmaker::ConvertReport report;
                if (!meshmaker::convertModel(input, model, failure, &report)
                    || !meshmaker::writeMesh(output, model, failure))
                    return false;
                Vector3f min, max;
                model.bounds(min, max);
                std::ostringstream line;
                line << output << ": " << model.vertices.size() << " vertices, " << model.triangleCount()
                     << " triangles, " << model.parts.size() << " parts, " << model.textures.size() << " textures, box "
                     << min << " - " << max << "\n";
                answer = line.str();
                return true;
            },
            limits, summary, why);
        if (!converted) {
            // The reasons the converter gives name the file already.
            if (why.find(input) == std::string::npos)
                why = "cannot read " + input + ": " + why;
            std::cerr << "makemesh: " << why << "\n";
            return 1;
        }
        std::cout << summary;
        return 0;
    }
    if (command == "cpm" && argc == 4) {
        mesh::registerComplexMeshPlugins();
        try {
            std::unique_ptr<mesh::ComplexMesh> complex(mesh::loadComplexMesh(argv[2]));
            if (!complex) {
                std::cerr << "makemesh: cannot read " << argv[2] << "\n";
                return 1;
            }
            mesh::ComplexMeshDefaultWriter* writer = mesh::complexMeshWriterRegistry().find(FourCC("CMPM"));
            if (!writer || !writer->write(*complex, argv[3])) {
                std::cerr << "makemesh: cannot write " << argv[3] << "\n";
                return 1;
            }
            std::cout << argv[3] << ": " << complex->resources().count() << " resources, "
                      << complex->root().materialGroups().count() << " material groups\n";
        } catch (const std::exception& e) {
            std::cerr << "makemesh: " << argv[2] << ": " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "lightmap" && argc == 4) {
        if (!meshmaker::writeLightMapPair(argv[3], argv[2], error)) {
            std::cerr << "makemesh: " << error << "\n";
            return 1;
        }
        std::cout << argv[3] << "/" << argv[2] << ".mesh, " << argv[2] << "-light.mesh\n";
        return 0;
    }
    if (command == "cad" && argc == 3) {
        const meshmaker::CadModel house = meshmaker::cadHouse();
        if (!meshmaker::writeCadMesh(argv[2], house, error)) {
            std::cerr << "makemesh: " << error << "\n";
            return 1;
        }
        const Vector3d centre = house.centre();
        std::cout << argv[2] << ": " << house.indices.size() / 3 << " triangles, " << house.positions.size()
                  << " vertices, texture " << meshmaker::cadTexturePath(argv[2]) << ", centre " << std::fixed
                  << std::setprecision(2) << centre.x << " " << centre.y << " " << centre.z << "\n";
        return 0;
    }
    if (command == "sources" && argc == 3) {
        if (!meshmaker::writeDemoSources(argv[2], error)) {
            std::cerr << "makemesh: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "models" && argc == 3) {
        if (!meshmaker::writeDemoModels(argv[2], error)) {
            std::cerr << "makemesh: " << error << "\n";
            return 1;
        }
        return 0;
    }
    return usage();
}
