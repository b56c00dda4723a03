#pragma once
// The table of contents of the vector data that the map server publishes
// for a region: shape templates (attribute layouts), trees of named groups
// holding the shapes, and per shape its id, template and CRC-32. The shapes'
// records come separately, through a ShapeDataLoader (the map server's
// handler, or local files).
//
// Stream format (little-endian int32; a string is an int32 byte count and
// the bytes): FourCC "TOC1" or "TOC2", int32 number, string name (the
// PROJ.4 definition of the shapes' coordinates), int32 template count and
// per template int32 id + template; then "TOC1": one group (the tree named
// ""), "TOC2": int32 tree count and per tree string name + group.
// Template: int32 field count, per field string name, int32 OGR type, width
// and precision; then int32 OGR geometry type. Group: int32 shape count, per
// shape string name, int32 id, int32 template id, uint32 CRC-32; then int32
// sub-group count, per sub-group string name + group.
//
// Reading stops at the first failed read with std::runtime_error; counts
// and lengths may not be negative and are checked against the bytes left,
// so that a corrupt stream can neither allocate without bound nor nest
// without bound.
//
// A shape's record (ShapeTemplate::decodeRecord) holds, for each field of
// its template in name order, an int32 (integer fields), a double (real
// fields) or a string (string fields), then an int32 WKB size and the WKB
// of its geometry.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class OGRFeature;
class OGRFieldDefn;

namespace shptoc {

using ShapeIdType = std::int32_t;

class ShapeTemplate {
public:
    ShapeTemplate() = default;
    // The layout of a feature: the type of its geometry (0 without one) and
    // its definition's fields.
    explicit ShapeTemplate(const OGRFeature& feature);
    virtual ~ShapeTemplate() = default;

    // Sets the record's values on the feature's fields of the same names
    // and imports its WKB into the feature's geometry. std::runtime_error
    // "cannot handle data type of field 'NAME'" for a field that is neither
    // integer, real nor string, "unexpected: feature does not have a
    // geometry" for WKB without a geometry to take it, "error reading from
    // stream" for a record cut short or a bad size, "invalid WKB geometry in
    // shape record" for WKB that does not import. The feature is changed
    // only when the whole record reads.
    void decodeRecord(OGRFeature& feature, const std::string& record) const;
    // One field definition per field, in name order (a negative width
    // becomes 0); std::runtime_error "cannot handle data type of field
    // 'NAME'" for a type number that OGR does not know.
    std::vector<std::shared_ptr<OGRFieldDefn>> fieldDefns() const;

    // Field name -> (OGR field type, width, precision).
    std::map<std::string, std::tuple<std::int32_t, std::int32_t, std::int32_t>> fields;
    std::int32_t geometryType = 0;
    bool operator==(const ShapeTemplate& other) const
    {
        return geometryType == other.geometryType && fields == other.fields;
    }
};

using TemplateList = std::map<std::int32_t, ShapeTemplate>;

struct ShapeEntry {
    ShapeEntry() = default;
    ShapeEntry(ShapeIdType id, std::string name, std::int32_t templateId, std::uint32_t checksum)
        : name(std::move(name))
        , shapeId(id)
        , templateId(templateId)
        , checksum(checksum)
    {
    }
    void clear() { *this = ShapeEntry(); }
    std::string name;
    ShapeIdType shapeId = 0;
    std::int32_t templateId = 0;
    std::uint32_t checksum = 0;
};

class GroupEntry {
public:
    virtual ~GroupEntry() = default;
    // Own shapes in list order, then each sub-group in name order.
    bool findShape(ShapeIdType id, ShapeEntry& out) const;
    // std::runtime_error "GroupEntry::findShapeById: no shape with that
    // identifier" when absent.
    ShapeEntry findShapeById(ShapeIdType id) const;
    // Appends the entry to the group named by the path (created as needed).
    void addPath(const std::vector<std::string>& path, const ShapeEntry& entry);
    // Depth first: own shapes with the current path (the group names
    // widened with the locale's conversion), then the sub-groups.
    void visitShapes(const std::function<void(const std::vector<std::wstring>&, const ShapeEntry&)>& visit) const;

    std::vector<ShapeEntry> shapes;
    std::map<std::string, GroupEntry> groups;
};

class TocFile {
public:
    virtual ~TocFile() = default;

    // Clears, then reads the stream; std::runtime_error "unknown FourCC code
    // in stream" or "error reading from stream" (this table is then empty).
    void readStream(std::istream& in);
    // Clears and reads the file: "cannot open file 'PATH' for reading", or
    // "File: 'PATH', error: 'WHY'".
    void open(const std::string& path);
    void clear();

    const std::string& getName() const { return name; }
    std::int32_t number() const { return m_number; }
    void setNumber(std::int32_t number) { m_number = number; }
    // The CRC-32 of the shape in the first group tree; with no tree it logs
    // "TOC contains no data!" and answers 0; a missing shape throws as
    // findShapeById does.
    std::uint32_t getChecksum(ShapeIdType id) const;
    // The id of an equal template, else a new one (the template count).
    std::int32_t addTemplate(const ShapeTemplate& shapeTemplate);

    std::map<std::string, GroupEntry> trees;
    std::string name;
    TemplateList templates;

private:
    std::int32_t m_number = 0;
};

// The source of shape records: a shape's record reaches the data callback
// when it is there (on the loader's thread).
class ShapeDataLoader {
public:
    using DataCallback = std::function<void(ShapeIdType, const std::string&)>;
    ShapeDataLoader() = default;
    ShapeDataLoader(const ShapeDataLoader&) = delete;
    ShapeDataLoader& operator=(const ShapeDataLoader&) = delete;
    virtual ~ShapeDataLoader() = default;
    virtual void setDataCallback(DataCallback callback) = 0;
    virtual void requestShapeData(ShapeIdType id, float priority) = 0;
    // Asks for a shape with the layer tree's priority.
    void requestShape(ShapeIdType id) { requestShapeData(id, 1.0f); }
};

} // namespace shptoc
