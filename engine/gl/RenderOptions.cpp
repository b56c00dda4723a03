/*
 * Fills the drawing options from fixed values and then from the configuration store. The
 * constructor and readFromIni both start from restoreDefaults, so fields without a key, such as
 * impostorDistance and lodValue, have a known value before the keys are applied. Each key passes
 * through the read helper, so a bad entry costs only its own option. Bool keys end up as bits of
 * flags through setFlag, number keys in their own fields.
 */
#include "engine/gl/RenderOptions.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"
#include "engine/gl/EngineKeys.h"

#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

// The engine's option keys: root keys, each with a default and no range.
const IniParameter<float> progressiveTimeoutKey("PROGRESSIVE_TIMEOUT", 5.0f); // milliseconds
const IniParameter<bool> textureMappingKey("TEXTURE_MAPPING", true);
const IniParameter<bool> viewDependentLodMeshesKey("VIEW_DEPENDENT_LODMESHES", false);
const IniParameter<int> maxCellInitsKey("MAX_CELL_INITS", 250);
const IniParameter<bool> boundingBoxesKey("BOUNDING_BOXES", false);
const IniParameter<bool> fogKey("FOG", false);
const IniParameter<bool> labelsKey("LABELS", true);
const IniParameter<bool> normalMappingKey("NORMAL_MAPPING", false);
const IniParameter<bool> stereoRenderingKey("STEREO_RENDERING", false);
const IniParameter<bool> shapeMappingKey("SHAPE_MAPPING", false);
const IniParameter<bool> wireframeKey("WIREFRAME", false);
const IniParameter<bool> lodMeshTextureMappingKey("LODMESH_TEXTURE_MAPPING", true);
const IniParameter<bool> lodMeshWireframeKey("LODMESH_WIREFRAME", false);
const IniParameter<bool> lodMeshBoundingBoxesKey("LODMESH_BOUNDING_BOXES", false);
const IniParameter<float> lodMeshPixelErrorKey("LODMESH_PIXEL_ERROR", 1.0f);
const IniParameter<float> lodMeshRampKey("LODMESH_RAMP", 4.0f);

// The parameter's value, or its default (with an error line) when the text
// in the store cannot be converted: a misspelt option must not stop the
// engine from starting.
template <typename T> T read(const INIFile& store, const IniParameter<T>& parameter)
{
    // Only std::runtime_error and types derived from it are handled; another exception would leave
    // readFromIni with the remaining options still at their restored values.
    try {
        return parameter.get(store);
    } catch (const std::runtime_error& e) {
        logging::error() << "RenderOptions: " << e.what() << "; the default is taken";
        return parameter.defaultValue();
    }
}

} // namespace

RenderOptions::RenderOptions()
{
    // The member initialiser has already set flags to 0. restoreDefaults reads flags to preserve
    // some bits, so it needs that value; here the result is exactly kDefaultFlags.
    restoreDefaults();
}

void RenderOptions::restoreDefaults()
{
    // Clears the decided bits, then sets the default ones. With flags at 0x4002 (TERRAIN_BLACK and
    // BOUNDING_BOXES) the mask leaves 0x4000, and adding kDefaultFlags, 0x10B2004, gives
    // 0x10B6004.
    flags = (flags & ~kDecidedFlags) | kDefaultFlags;
    eyeSeparation = 10.0f;
    focalLength = 500.0f;
    impostorDistance = kNoImpostorDistance;
    progressiveTimeout = 0.05f;
    pixelError = 1.0f;
    lodMeshPixelError = 1.0f;
    lodMeshRamp = 4.0f;
    lodValue = 0.0f;
    maxCellInits = 250;
}

void RenderOptions::readFromIni(const INIFile& ini)
{
    restoreDefaults();

    pixelError = read(ini, keys::pixelError);
    eyeSeparation = read(ini, keys::eyeSeparation);
    focalLength = read(ini, keys::focalLength);
    setFlag(PROGRESSIVE_RENDERING, read(ini, keys::progressiveRendering));
    // The key counts milliseconds and the field seconds. An absent key therefore gives 5 / 1000 =
    // 0.005, replacing the 0.05 that restoreDefaults has just set.
    progressiveTimeout = read(ini, progressiveTimeoutKey) / 1000.0f;
    // This bit is on by default, so a false value has to clear it; setFlag writes in both
    // directions, and a plain OR would not do.
    setFlag(TEXTURE_MAPPING, read(ini, textureMappingKey));
    setFlag(RENDER_LODMESHES, read(ini, keys::renderLodMeshes));
    setFlag(VIEW_DEPENDENT_LODMESHES, read(ini, viewDependentLodMeshesKey));
    maxCellInits = read(ini, maxCellInitsKey);
    setFlag(BOUNDING_BOXES, read(ini, boundingBoxesKey));
    setFlag(FOG, read(ini, fogKey));
    setFlag(LABELS, read(ini, labelsKey));
    setFlag(NORMAL_MAPPING, read(ini, normalMappingKey));
    setFlag(STEREO_RENDERING, read(ini, stereoRenderingKey));
    setFlag(SHAPE_MAPPING, read(ini, shapeMappingKey));
    setFlag(WIREFRAME, read(ini, wireframeKey));
    setFlag(LODMESH_TEXTURE_MAPPING, read(ini, lodMeshTextureMappingKey));
    setFlag(LODMESH_WIREFRAME, read(ini, lodMeshWireframeKey));
    setFlag(LODMESH_BOUNDING_BOXES, read(ini, lodMeshBoundingBoxesKey));
    lodMeshPixelError = read(ini, lodMeshPixelErrorKey);
    lodMeshRamp = read(ini, lodMeshRampKey);
}

// Asks the store again at each call and keeps nothing here. The angle is not part of
// RenderOptions, so readFromIni and restoreDefaults do not affect it.
float configuredFieldOfView()
{
    // Built on first use, so that cameras made during static initialisation
    // find it.
    return read(INIFile::instance(), keys::fieldOfView());
}
