/*
 * Draws light-mapped surfaces in two forms that share one class, told apart by m_textured. The
 * constructor declares a different set of resource slots for each form, and bind, draw and unbind
 * follow the same flag. bind records in m_bound and m_colourSum what it switched on, and unbind
 * undoes just that. Textures, arrays and alpha state go through the helpers of Shader.h.
 */
#include "complexmesh/ShaderLightMap.h"

#include "complexmesh/FourCCText.h"
#include "complexmesh/Resource.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Log.h"

#include <GL/glew.h>

namespace mesh {

namespace {

// "SCOL" is a slot tag here, unrelated to the shader type of the same code.
const FourCC kLmPrimitiveType("PTYP"), kLmIndexCount("IDXC"), kLmIndexBase("IDXB"), kLmColor("PCOL"),
    kLmSecondary("SCOL"), kLmAlphaMode("ABMD"), kLmAlphaTestOp("ATOP"), kLmAlphaRef("ATRF"), kLmIndices("IDXA"),
    kLmVertices("VTXA"), kLmCoords1("TX1A"), kLmCoords2("TX2A"), kLmTexture1("TXM1"), kLmTexture2("TXM2");

// The function pointer is tested as well, since bind and unbind call it directly and it can be
// null when the driver does not supply it.
bool hasSecondaryColour()
{
    return (GLEW_VERSION_1_4 || GLEW_EXT_secondary_color) && glSecondaryColor3fv;
}

} // namespace

ShaderLightMap::ShaderLightMap(const std::string& name, const FourCC& type, bool textured)
    : Shader(name, type)
    , m_textured(textured)
{
    struct Declared {
        const char* name;
        FourCC tag;
        std::uint32_t types;
        bool required;
    };
    const Declared common[] = {
        { "PrimitiveType", kLmPrimitiveType, Slot::Primitive, true },
        { "IndexCount", kLmIndexCount, Slot::Int, true },
        { "IndexBase", kLmIndexBase, Slot::Int, true },
        { "Color", kLmColor, Slot::Vector3 | Slot::Vector4, true },
        { "SecondaryColor", kLmSecondary, Slot::Vector3, false },
        { "AlphaMode", kLmAlphaMode, Slot::Int, true },
        { "AlphaTestOp", kLmAlphaTestOp, Slot::Int, true },
        { "AlphaTestRefVal", kLmAlphaRef, Slot::Float, false },
    };
    for (const Declared& d : common) {
        declareSlot(d.name, d.tag)->setAllowedTypes(d.types);
        if (d.required)
            markRequired(d.tag);
    }
    // Every slot declared through this is required, so a light-mapped shader is incomplete until
    // all its resources are set.
    const auto resourceSlot = [this](const char* name, const FourCC& tag, std::initializer_list<const char*> types) {
        Slot* s = declareSlot(name, tag);
        s->setAllowedTypes(Slot::ResourceRef);
        for (const char* type : types)
            s->allowResourceType(FourCC(type));
        markRequired(tag);
    };
    // Tags follow the texture unit, names follow the meaning. "LightMap" is TXM2 in this form but
    // TXM1 in the other, so code that handles both forms should look it up by name.
    if (textured) {
        resourceSlot("Indices", kLmIndices, { "IDXB" });
        resourceSlot("Vertices", kLmVertices, { "VTXB" });
        resourceSlot("TextureCoordinates", kLmCoords1, { "VTXB" });
        resourceSlot("LightMapTextureCoordinates", kLmCoords2, { "VTXB" });
        resourceSlot("Texture", kLmTexture1, { "TEX1", "TEX2", "TEX3", "TEXC" });
        resourceSlot("LightMap", kLmTexture2, { "TEX1", "TEX2", "TEX3", "TEXC" });
    } else {
        resourceSlot("Vertices", kLmVertices, { "VTXB" });
        resourceSlot("LightMapTextureCoordinates", kLmCoords1, { "VTXB" });
        resourceSlot("Indices", kLmIndices, { "IDXB" });
        resourceSlot("LightMap", kLmTexture1, { "TEX2" });
    }
}

ShaderSingleTextureLightMap::ShaderSingleTextureLightMap()
    : ShaderLightMap("SingleTextureLightMapShader", FourCC("LMTX"), true)
{
}

ShaderSingleColorLightMap::ShaderSingleColorLightMap()
    : ShaderLightMap("SingleColorLightMapShader", FourCC("LMCL"), false)
{
}

bool ShaderLightMap::isTransparent() const
{
    return alphaSlotsSet(kLmAlphaMode, kLmAlphaTestOp);
}

void ShaderLightMap::bind()
{
    // Both flags are reset first, so an early return leaves unbind with nothing to undo.
    m_bound = false;
    m_colourSum = false;
    if (!isComplete()) {
        logging::error() << "Validating shader \"" << fourCCText(type()) << "\" failed!";
        return;
    }
    // A resource slot holding null has nothing to bind: the material is
    // skipped as a whole.
    if (!canDraw())
        return;
    applyColour(slot(kLmColor));
    const Slot* secondary = slot(kLmSecondary);
    // The pointer needs no null test because the constructor always declares this slot; when
    // unset, its type is Empty and the branch is skipped. The same holds for the alpha reference
    // below.
    if (secondary->type() == Slot::Vector3 && hasSecondaryColour()) {
        glEnable(GL_COLOR_SUM);
        glSecondaryColor3fv(&secondary->getVector3().x);
        // Remembered so that unbind does not have to judge again from the slot.
        m_colourSum = true;
    }
    const Slot* ref = slot(kLmAlphaRef);
    setAlphaState(intOf(slot(kLmAlphaMode)), intOf(slot(kLmAlphaTestOp)),
        ref->type() == Slot::Float ? ref->getFloat() : 0.0f);
    if (m_textured) {
        // Unit 1 comes first so that unit 0 is the active one afterwards, for the glTexEnvf below
        // and for whatever is drawn next. Without multitexturing this call does nothing and the
        // surface is drawn with its base texture alone.
        bindTexture(1, resourceOf(slot(kLmTexture2)), resourceOf(slot(kLmCoords2)));
        bindTexture(0, resourceOf(slot(kLmTexture1)), resourceOf(slot(kLmCoords1)));
    } else {
        bindTexture(0, resourceOf(slot(kLmTexture1)), resourceOf(slot(kLmCoords1)));
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bindVertexArray(resourceOf(slot(kLmVertices)), ArrayBuffer::VertexKind);
    bindIndexArray(resourceOf(slot(kLmIndices)));
    m_bound = true;
}

void ShaderLightMap::unbind()
{
    if (!m_bound)
        return;
    m_bound = false;
    if (m_colourSum) {
        const GLfloat black[3] = { 0, 0, 0 };
        // The secondary colour is current GL state that outlives the disable, so it is put back to
        // black.
        glSecondaryColor3fv(black);
        glDisable(GL_COLOR_SUM);
        m_colourSum = false;
    }
    resetAlphaState();
    // Unit 1 again before unit 0, which leaves unit 0 selected.
    if (m_textured)
        unbindTexture(1, resourceOf(slot(kLmTexture2)), resourceOf(slot(kLmCoords2)));
    unbindTexture(0, resourceOf(slot(kLmTexture1)), resourceOf(slot(kLmCoords1)));
    unbindVertexArray(resourceOf(slot(kLmVertices)));
    unbindIndexArray(resourceOf(slot(kLmIndices)));
}

void ShaderLightMap::draw()
{
    // Slots may have changed since bind, so they are checked again before the index resource is
    // used.
    if (!m_bound || !canDraw())
        return;
    IndexArrayBuffer* indices = resourceOf(slot(kLmIndices))->instanceAs<IndexArrayBuffer>();
    if (!indices)
        return;
    const std::int32_t count = intOf(slot(kLmIndexCount));
    const std::int32_t first = intOf(slot(kLmIndexBase));
    if (count <= 0 || first < 0)
        return;
    // Never past the indices the array holds.
    if (std::uint64_t(first) + std::uint64_t(count) > indices->elementCount())
        return;
    indices->drawRange(primitiveMode(slot(kLmPrimitiveType)->getPrimitiveType()), std::uint32_t(count),
        std::uint32_t(first));
}

} // namespace mesh
