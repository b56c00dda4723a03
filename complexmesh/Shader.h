#pragma once
// Shaders of complex meshes: not GL programs but small objects with named,
// typed parameter slots (primitive type, index range, colour, alpha
// settings, the vertex, index and texture resources) that set
// fixed-function GL state from their slots, bind the arrays, draw the
// indexed primitives and undo the state. A shader class is known by its
// code ("SCOL", "STEX", ...) in the shader factory registry; files store a
// shader as its code and one tagged value per slot.
//
//   mesh::ShaderSingleColor s;
//   s.slot("PCOL")->setVector4(Vector4f(1, 0, 0, 1));
//   s.slot("VTXA")->setResource(vertices);       // a "VTXB" resource only
//
// A slot's setter refuses a value of a type the slot does not allow ("Invalid
// datatype!"), and a resource setter a resource of a type it does not allow;
// a getter refuses to read another type than the one held. Errors follow
// the layout of Error.h with the source Shader.
//
// A shader draws only when complete (every required slot holds a value)
// and when none of its resource slots holds a null resource; otherwise
// bind, draw and unbind do nothing (bind logs an incomplete shader).
//
// GUI/GL thread only.

#include "config/FourCC.h"
#include "foundation/Matrix.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace mesh {

class Resource;

class Shader {
public:
    class Slot {
    public:
        enum DataType : std::uint32_t {
            Empty = 0,
            Bool = 1,
            UInt8 = 2,
            UInt16 = 4,
            Int = 8,
            Float = 16,
            String = 32,
            Vector2 = 64,
            Vector3 = 128,
            Vector4 = 256,
            Matrix3 = 1024,
            Matrix4 = 2048,
            ResourceRef = 4096,
            Primitive = 8192,
        };
        static constexpr std::uint32_t AllTypes = 0x7fffffff;

        Slot(const FourCC& tag, const std::string& name);
        virtual ~Slot();

        const FourCC& tag() const { return m_tag; }
        const std::string& name() const { return m_name; }
        std::uint32_t type() const { return m_type; }
        bool empty() const { return m_type == Empty; }

        std::uint32_t allowedTypes() const { return m_allowedTypes; }
        void setAllowedTypes(std::uint32_t mask) { m_allowedTypes = mask; }
        const std::set<FourCC>& allowedResourceTypes() const { return m_allowedResourceTypes; }
        // Adds resource types given as multi-character constants, the list
        // ending with 0.
        void allowResourceTypes(const std::uint32_t* constants);
        void allowResourceType(const FourCC& type) { m_allowedResourceTypes.insert(type); }

        void setBool(bool value);
        void setUInt8(std::uint8_t value);
        void setUInt16(std::uint16_t value);
        void setInt(std::int32_t value);
        void setFloat(float value);
        void setString(const std::string& value);
        void setVector2(const Vector2f& value);
        void setVector3(const Vector3f& value);
        void setVector4(const Vector4f& value);
        void setMatrix3(const Matrix3f& value);
        void setMatrix4(const Matrix4f& value);
        // The resource is referenced, not owned; null is accepted.
        void setResource(Resource* resource);
        // 1 points ... 10 polygon (see primitiveMode).
        void setPrimitiveType(std::uint32_t value);

        bool getBool() const;
        std::uint8_t getUInt8() const;
        std::uint16_t getUInt16() const;
        std::int32_t getInt() const;
        float getFloat() const;
        const std::string& getString() const;
        const Vector2f& getVector2() const;
        const Vector3f& getVector3() const;
        const Vector4f& getVector4() const;
        const Matrix3f& getMatrix3() const;
        const Matrix4f& getMatrix4() const;
        Resource* getResource() const;
        std::uint32_t getPrimitiveType() const;

        // Empties the slot (a resource is not deleted).
        void clear();
        // Throws "Invalid datatype!" unless the slot holds exactly that type.
        void checkType(std::uint32_t type) const;
        // Throws "Invalid datatype!" unless the slot allows the type.
        void checkTypeAssignable(std::uint32_t type) const;
        // Throws "Invalid resource type" unless the resource is null or of an
        // allowed resource type.
        void checkResourceAssignable(const Resource* resource) const;
        // Takes the other slot's value through this slot's setters (so its
        // own allowed types are checked).
        void assign(const Slot& other);

    private:
        struct PrimitiveValue {
            std::uint32_t value;
        };
        using Value = std::variant<std::monostate, bool, std::uint8_t, std::uint16_t, std::int32_t, float, std::string,
            Vector2f, Vector3f, Vector4f, Matrix3f, Matrix4f, Resource*, PrimitiveValue>;

        template <typename V> void store(std::uint32_t type, const V& value);

        FourCC m_tag;
        std::string m_name;
        std::uint32_t m_type = Empty;
        Value m_value;
        std::uint32_t m_allowedTypes = AllTypes;
        std::set<FourCC> m_allowedResourceTypes;
    };

    Shader(const std::string& name, const FourCC& type);
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    virtual ~Shader();

    virtual const std::string& name() const { return m_name; }
    virtual const FourCC& type() const { return m_type; }
    // Whether the material belongs to the transparent render list.
    virtual bool isTransparent() const = 0;
    // Whether every required slot holds a value.
    virtual bool isComplete() const;
    virtual void bind() = 0;
    virtual void unbind() = 0;
    virtual void draw() = 0;

    // Complete, and no resource slot holds a null resource.
    bool canDraw() const;

    Slot* declareSlot(const std::string& name, const FourCC& tag);
    Slot* slot(const FourCC& tag) const;
    Slot* slotByName(const std::string& name) const;
    std::size_t slotCount() const { return m_slots.size(); }
    Slot* slotAt(std::size_t i) const { return m_slots[i]; }

    // Empties every resource slot that references exactly this resource.
    void releaseResource(const Resource* resource);
    void releaseAllResources();

protected:
    void markRequired(const FourCC& tag) { m_required.push_back(tag); }

    // The value of an integer slot, 0 for another type or no slot.
    static std::int32_t intOf(const Slot* s);
    // The resource of a resource slot, null for another type or no slot.
    static Resource* resourceOf(const Slot* s);
    // Blending or an alpha test set in the two slots (both must hold values).
    bool alphaSlotsSet(const FourCC& mode, const FourCC& test) const;
    // The slot's colour (three or four components) as the GL colour; white
    // for any other slot.
    static void applyColour(const Slot* color);

private:
    std::string m_name;
    FourCC m_type;
    std::vector<Slot*> m_slots;
    std::map<std::string, Slot*> m_byName;
    std::map<FourCC, Slot*> m_byTag;
    std::vector<FourCC> m_required;
};

// The slots both plain shaders share, and their drawing.
class ShaderPlain : public Shader {
public:
    bool isTransparent() const override;
    void bind() override;
    void unbind() override;
    void draw() override;

protected:
    ShaderPlain(const std::string& name, const FourCC& type, bool textured);
    void declareCommonSlots();
    void declareVertices();
    void declareIndices();

private:
    bool m_textured;
    bool m_bound = false;
};

// "SCOL", "SingleColorShader": one colour.
class ShaderSingleColor : public ShaderPlain {
public:
    ShaderSingleColor();
};

// "STEX", "SingleTextureShader": a texture on unit 0 modulated by a colour.
class ShaderSingleTexture : public ShaderPlain {
public:
    ShaderSingleTexture();
};

// The GL mode of a primitive type: 2 lines, 3 line strip, 4 line loop,
// 5 triangles, 6 triangle strip, 7 triangle fan, 8 quads, 9 quad strip,
// 10 polygon, 1 and every other value points.
unsigned primitiveMode(std::uint32_t primitiveType);

// Alpha mode 1 blends (source alpha); operation 1 to 6 (equal, not equal,
// greater, greater or equal, less, less or equal) tests alpha against the
// reference; other values switch each off.
void setAlphaState(std::int32_t alphaMode, std::int32_t alphaTestOp, float reference);
void resetAlphaState();

// Binding of resources for the fixed-function arrays; a null resource or a
// resource without its object binds nothing.
void bindTexture(unsigned unit, Resource* texture, Resource* coordinates);
void unbindTexture(unsigned unit, Resource* texture, Resource* coordinates);
void bindVertexArray(Resource* vertices, std::uint32_t kind);
void unbindVertexArray(Resource* vertices);
void bindIndexArray(Resource* indices);
void unbindIndexArray(Resource* indices);

} // namespace mesh
