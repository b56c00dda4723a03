// makemesh: native mesh files for the viewer.
//
//   makemesh convert IN OUT.mesh   any model the Open Asset Import Library
//                                  reads (OBJ, PLY, glTF, 3DS, ...) as a
//                                  native mesh, its textures as OUT.N.png
//   makemesh models DIR            the generated demo models (DIR is made
//                                  when missing): chalet.mesh
//                                  (with chalet.1.png), church.mesh,
//                                  fir.mesh, broadleaf.mesh

#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelConverter.h"

#include <cstring>
#include <iostream>

namespace {

int usage()
{
    std::cerr << "usage: makemesh convert IN OUT.mesh\n"
                 "       makemesh models DIR\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage();
        return 0;
    }
    if (argc != 3 && argc != 4)
        return usage();
    const std::string command = argv[1];
    std::string error;
    if (command == "convert" && argc == 4) {
        meshmaker::MeshModel model;
        meshmaker::ConvertReport report;
        if (!meshmaker::convertModel(argv[2], model, error, &report)
            || !meshmaker::writeMesh(argv[3], model, error)) {
            std::cerr << "makemesh: " << error << "\n";
            return 1;
        }
        Vector3f min, max;
        model.bounds(min, max);
        std::cout << argv[3] << ": " << model.vertices.size() << " vertices, " << model.triangleCount()
                  << " triangles, " << model.parts.size() << " parts, " << model.textures.size() << " textures, box "
                  << min << " - " << max << "\n";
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
