// Fuzz target: the local shape data of a table of contents. The input is a
// table-of-contents stream, an index file and a data file, each of the
// first two behind its int32 byte count (ShapeDataBundle in
// ShapeTocSeeds.cpp writes them). The index and data are opened as the
// local loader opens files, and every record it lists is read and decoded
// into a feature of an in-memory layer of its shape's template.

#include "terrain-support/LocalShapeDataLoader.h"
#include "terrain-support/TocFile.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cpl_error.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Each run cuts the input into three parts, parses the first as a table of contents, opens the
// loader on the other two and then walks the loader's index. takePart moves the caller's data and
// size past what it read, so the calls must follow the order of the parts, and the bytes left
// after two calls are the data file. A std::runtime_error while parsing or opening ends the run,
// but one from a record costs only that record. Records with the same template id share one layer.
bool takePart(const std::uint8_t*& data, std::size_t& size, std::string& out)
{
    if (size < 4)
        return false;
    // The lowest byte comes first, so 05 01 00 00 gives 261. Each byte is widened to unsigned
    // before its shift, because a promoted int could overflow at 24 bits.
    const std::uint32_t n = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16
        | std::uint32_t(data[3]) << 24;
    data += 4;
    size -= 4;
    // Compared with what is left after the count: 10 input bytes with a count of 7 fail, as only 6
    // remain.
    if (n > size)
        return false;
    out.assign(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return true;
}

// The dataset owns its layer, so closing the dataset frees both and layer is only borrowed.
struct LayerOfTemplate {
    GDALDataset* dataset = nullptr;
    OGRLayer* layer = nullptr;
    ~LayerOfTemplate()
    {
        if (dataset)
            GDALClose(dataset);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = [] {
        GDALAllRegister();
        CPLSetErrorHandler(CPLQuietErrorHandler);
        return true;
    }();
    (void)registered;

    std::string tocBytes, indexBytes;
    if (!takePart(data, size, tocBytes) || !takePart(data, size, indexBytes))
        return 0;
    shptoc::TocFile toc;
    try {
        std::istringstream in(tocBytes, std::ios::binary);
        toc.readStream(in);
    } catch (const std::runtime_error&) {
        return 0;
    }
    shptoc::LocalShapeDataLoader loader;
    try {
        std::istringstream index(indexBytes, std::ios::binary);
        loader.open(index, "index",
            std::make_unique<std::istringstream>(
                std::string(reinterpret_cast<const char*>(data), size), std::ios::binary),
            "data");
    } catch (const std::runtime_error&) {
        return 0;
    }
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("Memory");
    std::map<std::int32_t, std::unique_ptr<LayerOfTemplate>> layers;
    int records = 0;
    for (const auto& entry : loader.index()) {
        // Entries are counted before they are read, so skipped ones also use up the limit of 64.
        if (++records > 64)
            break;
        std::string record;
        try {
            record = loader.readShape(entry.first);
        } catch (const std::runtime_error&) {
            continue;
        }
        shptoc::ShapeEntry shape;
        // A shape the first tree doesn't list falls back to the lowest template id.
        std::int32_t templateId = toc.templates.empty() ? 0 : toc.templates.begin()->first;
        if (!toc.trees.empty() && toc.trees.begin()->second.findShape(entry.first, shape))
            templateId = shape.templateId;
        const auto shapeTemplate = toc.templates.find(templateId);
        if (shapeTemplate == toc.templates.end())
            continue;
        const OGRwkbGeometryType type = OGRwkbGeometryType(shapeTemplate->second.geometryType);
        if (wkbFlatten(type) > wkbTriangle)
            continue;
        // A reference into the map, so the layer made below stays for later records. One whose
        // setup failed stays too, with a null layer, and is not built again.
        std::unique_ptr<LayerOfTemplate>& layer = layers[templateId];
        if (!layer) {
            layer = std::make_unique<LayerOfTemplate>();
            layer->dataset = memory->Create("", 0, 0, 0, GDT_Unknown, nullptr);
            layer->layer = layer->dataset->CreateLayer("MyLayer", nullptr, type, nullptr);
            try {
                if (layer->layer)
                    for (const auto& definition : shapeTemplate->second.fieldDefns())
                        layer->layer->CreateField(definition.get(), TRUE);
            } catch (const std::runtime_error&) {
                layer->layer = nullptr;
            }
        }
        if (!layer->layer)
            continue;
        OGRFeature* feature = OGRFeature::CreateFeature(layer->layer->GetLayerDefn());
        // The feature takes ownership of the geometry, so destroying the feature frees both.
        feature->SetGeometryDirectly(OGRGeometryFactory::createGeometry(wkbFlatten(type)));
        try {
            shapeTemplate->second.decodeRecord(*feature, record);
            if (layer->layer->CreateFeature(feature) != OGRERR_NONE)
                layer->layer->ResetReading();
        } catch (const std::runtime_error&) {
        }
        // CreateFeature leaves the feature with its caller, so it is destroyed here whether
        // decoding succeeded or threw a std::runtime_error.
        OGRFeature::DestroyFeature(feature);
    }
    return 0;
}
