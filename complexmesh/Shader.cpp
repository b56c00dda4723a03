/*
 * Keeps typed values in slots and turns them into fixed-function GL calls for indexed drawing. A
 * constructor declares the slots and marks the required ones; callers then fill them through
 * setters that check a value before the old one goes. bind, draw and unbind run in that order,
 * linked by m_bound, which bind sets only once the whole state is in place. Each of the three
 * looks the values up in the slots again, so the slots must stay unchanged from bind to unbind.
 * The free functions at the end do the GL work and serve other shader classes too.
 */
#include "complexmesh/Shader.h"

#include "complexmesh/Error.h"
#include "complexmesh/FourCCText.h"
#include "complexmesh/Resource.h"
#include "engine/gl/TextureMap.h"
#include "engine/mesh/ArrayBuffer.h"
#include "foundation/Log.h"

#include <GL/glew.h>

namespace mesh {

// ---- Slot ----

Shader::Slot::Slot(const FourCC& tag, const std::string& name)
    : m_tag(tag)
    , m_name(name)
{
}

Shader::Slot::~Slot() = default;

// Adds to the types already allowed; a null list adds nothing, and a repeated type is kept once.
void Shader::Slot::allowResourceTypes(const std::uint32_t* constants)
{
    for (; constants && *constants; ++constants)
        m_allowedResourceTypes.insert(fourCCFromConstant(*constants));
}

// The check comes before clear, so a refused value leaves the old one in place. m_type is written
// last: if copying the value throws, the slot stays Empty instead of naming a type it does not
// hold.
template <typename V> void Shader::Slot::store(std::uint32_t type, const V& value)
{
    checkTypeAssignable(type);
    clear();
    m_value = value;
    m_type = type;
}

void Shader::Slot::setBool(bool value) { store(Bool, value); }
void Shader::Slot::setUInt8(std::uint8_t value) { store(UInt8, value); }
void Shader::Slot::setUInt16(std::uint16_t value) { store(UInt16, value); }
void Shader::Slot::setInt(std::int32_t value) { store(Int, value); }
void Shader::Slot::setFloat(float value) { store(Float, value); }
void Shader::Slot::setString(const std::string& value) { store(String, value); }
void Shader::Slot::setVector2(const Vector2f& value) { store(Vector2, value); }
void Shader::Slot::setVector3(const Vector3f& value) { store(Vector3, value); }
void Shader::Slot::setVector4(const Vector4f& value) { store(Vector4, value); }
void Shader::Slot::setMatrix3(const Matrix3f& value) { store(Matrix3, value); }
void Shader::Slot::setMatrix4(const Matrix4f& value) { store(Matrix4, value); }
// The wrapper gives primitive types their own alternative in the variant, as a bare 32-bit
// unsigned value has none.
void Shader::Slot::setPrimitiveType(std::uint32_t value) { store(Primitive, PrimitiveValue { value }); }

// Needs two checks: the slot must allow resources at all, and then this resource's own type. Both
// run before the old value is dropped.
void Shader::Slot::setResource(Resource* resource)
{
    checkTypeAssignable(ResourceRef);
    checkResourceAssignable(resource);
    clear();
    m_value = resource;
    m_type = ResourceRef;
}

// In the getters the comma operator runs checkType first, so a wrong type is reported as a Shader
// error and not as a std::get failure. Getters that return a reference point into the slot, so the
// reference ends with the next change of value.
bool Shader::Slot::getBool() const { return checkType(Bool), std::get<bool>(m_value); }
std::uint8_t Shader::Slot::getUInt8() const { return checkType(UInt8), std::get<std::uint8_t>(m_value); }
std::uint16_t Shader::Slot::getUInt16() const { return checkType(UInt16), std::get<std::uint16_t>(m_value); }
std::int32_t Shader::Slot::getInt() const { return checkType(Int), std::get<std::int32_t>(m_value); }
float Shader::Slot::getFloat() const { return checkType(Float), std::get<float>(m_value); }
const std::string& Shader::Slot::getString() const { return checkType(String), std::get<std::string>(m_value); }
const Vector2f& Shader::Slot::getVector2() const { return checkType(Vector2), std::get<Vector2f>(m_value); }
const Vector3f& Shader::Slot::getVector3() const { return checkType(Vector3), std::get<Vector3f>(m_value); }
const Vector4f& Shader::Slot::getVector4() const { return checkType(Vector4), std::get<Vector4f>(m_value); }
const Matrix3f& Shader::Slot::getMatrix3() const { return checkType(Matrix3), std::get<Matrix3f>(m_value); }
const Matrix4f& Shader::Slot::getMatrix4() const { return checkType(Matrix4), std::get<Matrix4f>(m_value); }
Resource* Shader::Slot::getResource() const { return checkType(ResourceRef), std::get<Resource*>(m_value); }
std::uint32_t Shader::Slot::getPrimitiveType() const
{
    checkType(Primitive);
    return std::get<PrimitiveValue>(m_value).value;
}

void Shader::Slot::clear()
{
    m_value = std::monostate();
    m_type = Empty;
}

// Compares for equality, unlike checkTypeAssignable, which tests a bit in a mask.
void Shader::Slot::checkType(std::uint32_t type) const
{
    if (m_type != type)
        MESH_THROW("Shader", "Invalid datatype!");
}

// Each data type is one bit. A colour slot allows Vector3 | Vector4, 128 | 256 = 384: Vector4
// gives 256 and passes, Int gives 8 & 384 = 0 and throws. Empty is 0 and can never pass, so assign
// handles it apart.
void Shader::Slot::checkTypeAssignable(std::uint32_t type) const
{
    if (!(m_allowedTypes & type))
        MESH_THROW("Shader", "Invalid datatype!");
}

// A slot starts with no allowed resource types, so until one is added it takes only null, even
// though its type mask allows everything.
void Shader::Slot::checkResourceAssignable(const Resource* resource) const
{
    if (resource && !m_allowedResourceTypes.count(resource->type()))
        MESH_THROW("Shader", "Invalid resource type \"" + fourCCText(resource->type()) + "\"!");
}

// Copies only the value and its type; tag, name and the allowed types of this slot stay. An Empty
// source empties this slot without a check.
void Shader::Slot::assign(const Slot& other)
{
    if (&other == this)
        return;
    // Checked before this slot is emptied, so that a refused value leaves
    // the slot as it was.
    if (other.m_type != Empty) {
        checkTypeAssignable(other.m_type);
        if (other.m_type == ResourceRef)
            checkResourceAssignable(std::get<Resource*>(other.m_value));
    }
    switch (other.m_type) {
    case Empty:
        clear();
        break;
    case Bool:
    case UInt8:
    case UInt16:
    case Int:
    case Float:
    case String:
    case Vector2:
    case Vector3:
    case Vector4:
    case Matrix3:
    case Matrix4:
    case ResourceRef:
    case Primitive:
        // For a resource this copies the pointer, so both slots then refer to the same resource.
        m_value = other.m_value;
        m_type = other.m_type;
        break;
    default:
        MESH_THROW("Shader", "Unknown type!");
    }
}

// ---- Shader ----

Shader::Shader(const std::string& name, const FourCC& type)
    : m_name(name)
    , m_type(type)
{
}

// The shader owns its slots; the two maps hold the same pointers and must not delete them again.
// Resources in the slots are left alone.
Shader::~Shader()
{
    for (Slot* s : m_slots)
        delete s;
}

// Name and tag must both be unique within the shader, and both are checked before anything is
// allocated or stored. The new slot allows every data type until the caller narrows it. Slots are
// allocated one by one, so the returned pointer stays valid while more are added.
Shader::Slot* Shader::declareSlot(const std::string& name, const FourCC& tag)
{
    if (m_byName.count(name))
        MESH_THROW("Shader", "a slot with the name \"" + name + "\" already exists!");
    if (m_byTag.count(tag))
        MESH_THROW("Shader", "a slot with the fourcc \"" + fourCCText(tag) + "\" already exists!");
    Slot* s = new Slot(tag, name);
    m_slots.push_back(s);
    m_byName.emplace(name, s);
    m_byTag.emplace(tag, s);
    return s;
}

Shader::Slot* Shader::slot(const FourCC& tag) const
{
    const auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? nullptr : it->second;
}

Shader::Slot* Shader::slotByName(const std::string& name) const
{
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}

// A required tag that was never declared counts as missing. A resource slot set to null does hold
// a value and passes here; canDraw is what rejects it.
bool Shader::isComplete() const
{
    for (const FourCC& tag : m_required) {
        const Slot* s = slot(tag);
        if (!s || s->empty())
            return false;
    }
    return true;
}

bool Shader::canDraw() const
{
    if (!isComplete())
        return false;
    // Looks at all slots, not just the required ones, so an optional resource slot may be left
    // empty but not set to null.
    for (const Slot* s : m_slots)
        if (s->type() == Slot::ResourceRef && !s->getResource())
            return false;
    return true;
}

// Matching slots become Empty, not null, so a required one makes the shader incomplete until it is
// set again. Passing null empties the slots that hold null.
void Shader::releaseResource(const Resource* resource)
{
    for (Slot* s : m_slots)
        if (s->type() == Slot::ResourceRef && s->getResource() == resource)
            s->clear();
}

void Shader::releaseAllResources()
{
    for (Slot* s : m_slots)
        if (s->type() == Slot::ResourceRef)
            s->clear();
}

// ---- the plain shaders ----

namespace {

// "IDXB" is the slot tag of the first index here and, in declareIndices, the type code of an index
// resource. The two uses are independent.
const FourCC kPrimitiveType("PTYP"), kIndexCount("IDXC"), kIndexBase("IDXB"), kColor("PCOL"), kAlphaMode("ABMD"),
    kAlphaTestOp("ATOP"), kAlphaRef("ATRF"), kVertices("VTXA"), kIndices("IDXA"), kTexCoords("TX1A"),
    kTexture("TXM1");

} // namespace

std::int32_t Shader::intOf(const Slot* s)
{
    return s && s->type() == Slot::Int ? s->getInt() : 0;
}

Resource* Shader::resourceOf(const Slot* s)
{
    return s && s->type() == Slot::ResourceRef ? s->getResource() : nullptr;
}

// Mode 0 with test 3 gives true, mode 0 with test 0 gives false. An empty slot gives false
// whatever the other one holds.
bool Shader::alphaSlotsSet(const FourCC& modeTag, const FourCC& testTag) const
{
    const Slot* mode = slot(modeTag);
    const Slot* test = slot(testTag);
    if (!mode || !test || mode->empty() || test->empty())
        return false;
    return intOf(mode) != 0 || intOf(test) != 0;
}

// Passes the address of x as the start of three or four floats, so the vector types must keep
// their components next to each other in that order. The three-component call sets alpha to 1.
void Shader::applyColour(const Slot* color)
{
    if (color && color->type() == Slot::Vector3)
        glColor3fv(&color->getVector3().x);
    else if (color && color->type() == Slot::Vector4)
        glColor4fv(&color->getVector4().x);
    else
        glColor4f(1, 1, 1, 1);
}

ShaderPlain::ShaderPlain(const std::string& name, const FourCC& type, bool textured)
    : Shader(name, type)
    , m_textured(textured)
{
}

// The alpha reference is the one slot here that is not required; bind uses 0 when it is empty.
void ShaderPlain::declareCommonSlots()
{
    declareSlot("PrimitiveType", kPrimitiveType)->setAllowedTypes(Slot::Primitive);
    declareSlot("IndexCount", kIndexCount)->setAllowedTypes(Slot::Int);
    declareSlot("IndexBase", kIndexBase)->setAllowedTypes(Slot::Int);
    declareSlot("Color", kColor)->setAllowedTypes(Slot::Vector3 | Slot::Vector4);
    declareSlot("AlphaMode", kAlphaMode)->setAllowedTypes(Slot::Int);
    declareSlot("AlphaTestOp", kAlphaTestOp)->setAllowedTypes(Slot::Int);
    declareSlot("AlphaTestRefVal", kAlphaRef)->setAllowedTypes(Slot::Float);
    for (const FourCC& tag : { kPrimitiveType, kIndexCount, kIndexBase, kColor, kAlphaMode, kAlphaTestOp })
        markRequired(tag);
}

void ShaderPlain::declareVertices()
{
    Slot* s = declareSlot("Vertices", kVertices);
    s->setAllowedTypes(Slot::ResourceRef);
    s->allowResourceType(FourCC("VTXB"));
    markRequired(kVertices);
}

void ShaderPlain::declareIndices()
{
    Slot* s = declareSlot("Indices", kIndices);
    s->setAllowedTypes(Slot::ResourceRef);
    s->allowResourceType(FourCC("IDXB"));
    markRequired(kIndices);
}

ShaderSingleColor::ShaderSingleColor()
    : ShaderPlain("SingleColorShader", FourCC("SCOL"), false)
{
    declareCommonSlots();
    declareVertices();
    declareIndices();
}

// The order of these calls is the order in which slotAt returns the slots.
ShaderSingleTexture::ShaderSingleTexture()
    : ShaderPlain("SingleTextureShader", FourCC("STEX"), true)
{
    declareCommonSlots();
    declareIndices();
    declareVertices();
    Slot* coordinates = declareSlot("TextureCoordinates", kTexCoords);
    coordinates->setAllowedTypes(Slot::ResourceRef);
    coordinates->allowResourceType(FourCC("VTXB"));
    markRequired(kTexCoords);
    Slot* texture = declareSlot("Texture", kTexture);
    texture->setAllowedTypes(Slot::ResourceRef);
    for (const char* code : { "TEX1", "TEX2", "TEX3", "TEXC" })
        texture->allowResourceType(FourCC(code));
    markRequired(kTexture);
}

bool ShaderPlain::isTransparent() const
{
    return alphaSlotsSet(kAlphaMode, kAlphaTestOp);
}

void ShaderPlain::bind()
{
    // Cleared first, so that after an early return draw and unbind see an unbound shader and touch
    // no GL state.
    m_bound = false;
    if (!isComplete()) {
        logging::error() << "Validating shader \"" << fourCCText(type()) << "\" failed!";
        return;
    }
    // A resource slot holding null has nothing to bind: the material is
    // skipped as a whole.
    if (!canDraw())
        return;
    applyColour(slot(kColor));
    const Slot* ref = slot(kAlphaRef);
    setAlphaState(intOf(slot(kAlphaMode)), intOf(slot(kAlphaTestOp)),
        ref && ref->type() == Slot::Float ? ref->getFloat() : 0.0f);
    if (m_textured) {
        bindTexture(0, resourceOf(slot(kTexture)), resourceOf(slot(kTexCoords)));
        // Acts on the active texture unit, which bindTexture has just made unit 0. The texture is
        // multiplied by the colour set above.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    bindVertexArray(resourceOf(slot(kVertices)), ArrayBuffer::VertexKind);
    bindIndexArray(resourceOf(slot(kIndices)));
    m_bound = true;
}

// Finds the arrays and textures to switch off through the slots, so these must still hold the
// resources that bind used.
void ShaderPlain::unbind()
{
    if (!m_bound)
        return;
    m_bound = false;
    resetAlphaState();
    if (m_textured)
        unbindTexture(0, resourceOf(slot(kTexture)), resourceOf(slot(kTexCoords)));
    unbindVertexArray(resourceOf(slot(kVertices)));
    unbindIndexArray(resourceOf(slot(kIndices)));
}

void ShaderPlain::draw()
{
    // canDraw is asked again because a slot may have been emptied or set to null since bind. After
    // it, the required index slot is known to hold a resource, so the pointer below can be
    // followed.
    if (!m_bound || !canDraw())
        return;
    IndexArrayBuffer* indices = resourceOf(slot(kIndices))->instanceAs<IndexArrayBuffer>();
    if (!indices)
        return;
    const std::int32_t count = intOf(slot(kIndexCount));
    const std::int32_t first = intOf(slot(kIndexBase));
    // Negative numbers have to go before the casts below: a count of -1 would become 4294967295.
    if (count <= 0 || first < 0)
        return;
    // Never past the indices the array holds.
    const std::uint64_t end = std::uint64_t(first) + std::uint64_t(count);
    // With 36 indices, first 30 and count 6 end at 36 and are drawn; count 7 ends at 37 and
    // nothing is drawn. The sum is 64 bits wide because two large 32-bit values would overflow.
    if (end > indices->elementCount())
        return;
    indices->drawRange(primitiveMode(slot(kPrimitiveType)->getPrimitiveType()), std::uint32_t(count),
        std::uint32_t(first));
}

// ---- GL helpers ----

unsigned primitiveMode(std::uint32_t primitiveType)
{
    switch (primitiveType) {
    case 2:
        return GL_LINES;
    case 3:
        return GL_LINE_STRIP;
    case 4:
        return GL_LINE_LOOP;
    case 5:
        return GL_TRIANGLES;
    case 6:
        return GL_TRIANGLE_STRIP;
    case 7:
        return GL_TRIANGLE_FAN;
    case 8:
        return GL_QUADS;
    case 9:
        return GL_QUAD_STRIP;
    case 10:
        return GL_POLYGON;
    default:
        return GL_POINTS;
    }
}

// Sets or clears both features on each call, so nothing carries over from the material before.
// With blending on, a source alpha of 0.25 gives a quarter of the new colour and three quarters of
// the old.
void setAlphaState(std::int32_t alphaMode, std::int32_t alphaTestOp, float reference)
{
    if (alphaMode == 1) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    static const GLenum ops[] = { GL_EQUAL, GL_NOTEQUAL, GL_GREATER, GL_GEQUAL, GL_LESS, GL_LEQUAL };
    if (alphaTestOp >= 1 && alphaTestOp <= 6) {
        // Operations count from 1 and the table from 0: operation 3 reads ops[2], GL_GREATER, and
        // with reference 0.5 keeps fragments whose alpha is above 0.5.
        glAlphaFunc(ops[alphaTestOp - 1], reference);
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
}

// The blend and alpha functions keep their last values, which is harmless because setAlphaState
// sets them again before enabling.
void resetAlphaState()
{
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

namespace {

// Selects the unit for texture state and, separately, for the texture coordinate array, which GL
// tracks on the client side. Without multitexturing unit 0 still works, as it is the sole unit,
// and a higher one returns false. The unit stays selected after the call.
bool selectUnit(unsigned unit)
{
    const bool multitexture = GLEW_VERSION_1_3 && glActiveTexture && glClientActiveTexture;
    if (unit > 0 && !multitexture)
        return false;
    if (multitexture) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glClientActiveTexture(GL_TEXTURE0 + unit);
    }
    return true;
}

// Any other code gives 0, which the callers take as no target to switch.
GLenum textureTarget(const FourCC& type)
{
    if (type == FourCC("TEX1"))
        return GL_TEXTURE_1D;
    if (type == FourCC("TEX2"))
        return GL_TEXTURE_2D;
    if (type == FourCC("TEX3"))
        return GL_TEXTURE_3D;
    return 0;
}

template <typename T> T* objectOf(Resource* resource)
{
    return resource ? resource->instanceAs<T>() : nullptr;
}

} // namespace

void bindTexture(unsigned unit, Resource* texture, Resource* coordinates)
{
    if (!selectUnit(unit))
        return;
    if (TextureMap* map = objectOf<TextureMap>(texture)) {
        map->bind();
        if (const GLenum target = textureTarget(texture->type()))
            glEnable(target);
    }
    if (ArrayBuffer* array = objectOf<ArrayBuffer>(coordinates)) {
        // Positions and texture coordinates are both "VTXB" resources, so the buffer is told its
        // role at bind time.
        array->setKind(ArrayBuffer::TexCoordKind);
        array->enable();
    }
}

// Enables and bindings belong to a unit, so the same unit must be selected again before they are
// undone.
void unbindTexture(unsigned unit, Resource* texture, Resource* coordinates)
{
    if (!selectUnit(unit))
        return;
    if (texture)
        if (const GLenum target = textureTarget(texture->type())) {
            glBindTexture(target, 0);
            glDisable(target);
        }
    if (ArrayBuffer* array = objectOf<ArrayBuffer>(coordinates))
        array->disable();
}

void bindVertexArray(Resource* vertices, std::uint32_t kind)
{
    if (ArrayBuffer* array = objectOf<ArrayBuffer>(vertices)) {
        array->setKind(kind);
        array->enable();
    }
}

void unbindVertexArray(Resource* vertices)
{
    if (ArrayBuffer* array = objectOf<ArrayBuffer>(vertices))
        array->disable();
}

void bindIndexArray(Resource* indices)
{
    if (IndexArrayBuffer* array = objectOf<IndexArrayBuffer>(indices))
        array->enable();
}

void unbindIndexArray(Resource* indices)
{
    if (IndexArrayBuffer* array = objectOf<IndexArrayBuffer>(indices))
        array->disable();
}

} // namespace mesh
