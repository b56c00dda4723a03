#pragma once
// A picked shape object named by ids rather than by pointer: the part hit
// within it (a vertex, point or icon; -1 for none), its picking id and the
// id of its shapefile. Kept between mouse events, it is checked against
// the renderer before use, so that an object or file deleted meanwhile is
// never touched.
//
//   std::int32_t hit[3];
//   renderer.pick(x, y, hit);
//   shp::SHPObjectRef ref(hit[0], hit[1], hit[2]);
//   if (SHPObject* object = ref.object(renderer)) ...
//
// (-1, -1, -1) is the empty reference.

#include <cstdint>

namespace shp {

class SHPObject;
class SHPShapefileRenderer;

class SHPObjectRef {
public:
    SHPObjectRef() = default;
    SHPObjectRef(std::int32_t part, std::int32_t objectId, std::int32_t shapefileId)
        : m_part(part)
        , m_objectId(objectId)
        , m_shapefileId(shapefileId)
    {
    }
    // From a picking result: part, object id, shapefile id.
    explicit SHPObjectRef(const std::int32_t result[3])
        : SHPObjectRef(result[0], result[1], result[2])
    {
    }

    // True when the renderer has the shapefile registered and it holds an
    // object of that id.
    bool isValid(const SHPShapefileRenderer& renderer) const { return object(renderer) != nullptr; }
    // The referenced object, or null when the reference is not valid.
    SHPObject* object(const SHPShapefileRenderer& renderer) const;

    std::int32_t part() const { return m_part; }
    std::int32_t objectId() const { return m_objectId; }
    std::int32_t shapefileId() const { return m_shapefileId; }
    bool isEmpty() const { return m_part == -1 && m_objectId == -1 && m_shapefileId == -1; }

private:
    std::int32_t m_part = -1;
    std::int32_t m_objectId = -1;
    std::int32_t m_shapefileId = -1;
};

} // namespace shp
