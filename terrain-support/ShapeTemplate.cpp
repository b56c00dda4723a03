// The OGR side of a shape template: its layout taken from a feature, its
// field definitions, and the decoding of a shape's record into a feature.
#include "terrain-support/TocFile.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <variant>

namespace shptoc {

namespace {

// Reads a record's primitives (little-endian), never past its end.
class RecordReader {
public:
    // Keeps a pointer into record, which must outlive the reader.
    explicit RecordReader(const std::string& record)
        : m_data(record.data())
        , m_left(record.size())
    {
    }
    [[noreturn]] static void fail() { throw std::runtime_error("error reading from stream"); }
    const char* take(std::size_t n)
    {
        // Compared before the pointer moves, so a failed take consumes nothing.
        if (n > m_left)
            fail();
        const char* at = m_data;
        m_data += n;
        m_left -= n;
        return at;
    }
    std::int32_t i32()
    {
        // Unsigned bytes avoid sign extension, and the shifts do not depend on the host's byte
        // order: 01 02 00 00 reads as 513.
        const auto* b = reinterpret_cast<const unsigned char*>(take(4));
        return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
            | std::uint32_t(b[3]) << 24);
    }
    double f64()
    {
        const auto* b = reinterpret_cast<const unsigned char*>(take(8));
        std::uint64_t bits = 0;
        // Starts with the last byte, so that b[0] ends up lowest; memcpy then turns the bits into
        // a double without an aliasing cast.
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | b[i];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A byte count that may be neither negative nor beyond the record.
    std::size_t size()
    {
        const std::int32_t n = i32();
        // m_left no longer counts the four length bytes: in a record of 10 bytes, a length at its
        // start may be at most 6.
        if (n < 0 || std::size_t(n) > m_left)
            fail();
        return std::size_t(n);
    }
    std::string string()
    {
        const std::size_t n = size();
        return std::string(take(n), n);
    }

private:
    const char* m_data;
    std::size_t m_left;
};

} // namespace

ShapeTemplate::ShapeTemplate(const OGRFeature& feature)
{
    // Without a geometry, geometryType keeps its initial value.
    if (const OGRGeometry* geometry = feature.GetGeometryRef())
        geometryType = std::int32_t(geometry->getGeometryType());
    const OGRFeatureDefn* definition = feature.GetDefnRef();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const OGRFieldDefn* field = definition->GetFieldDefn(i);
        // Keyed by name, so a later field of the same name replaces the earlier one.
        fields[field->GetNameRef()]
            = std::make_tuple(std::int32_t(field->GetType()), field->GetWidth(), field->GetPrecision());
    }
}

std::vector<std::shared_ptr<OGRFieldDefn>> ShapeTemplate::fieldDefns() const
{
    std::vector<std::shared_ptr<OGRFieldDefn>> out;
    for (const auto& [name, layout] : fields) {
        // A type number that OGR does not know is not a field type at all.
        const std::int32_t type = std::get<0>(layout);
        // Checked before the cast to the enum. A type that passes here may still be refused by
        // decodeRecord(), which takes only integers, reals and strings.
        if (type < 0 || type > std::int32_t(OFTMaxType))
            throw std::runtime_error("cannot handle data type of field '" + name + "'");
        auto definition = std::make_shared<OGRFieldDefn>(name.c_str(), OGRFieldType(type));
        // In OGR a width of 0 means that none is set, so a negative width is passed as 0.
        definition->SetWidth(std::get<1>(layout) < 0 ? 0 : std::get<1>(layout));
        definition->SetPrecision(std::get<2>(layout));
        out.push_back(std::move(definition));
    }
    return out;
}

void ShapeTemplate::decodeRecord(OGRFeature& feature, const std::string& record) const
{
    // Everything is read first, so that a bad record leaves the feature as
    // it was.
    RecordReader reader(record);
    // The names are pointed to, not copied; they stay valid because fields does not change during
    // this call.
    std::vector<std::pair<const std::string*, std::variant<std::int32_t, double, std::string>>> values;
    values.reserve(fields.size());
    // The record carries no names or type tags: its values are taken in the iteration order of
    // fields, so it must have been written in that order and with the same types.
    for (const auto& [name, layout] : fields) {
        switch (std::get<0>(layout)) {
        case OFTInteger:
            values.emplace_back(&name, reader.i32());
            break;
        case OFTReal:
            values.emplace_back(&name, reader.f64());
            break;
        case OFTString:
            values.emplace_back(&name, reader.string());
            break;
        default:
            throw std::runtime_error("cannot handle data type of field '" + name + "'");
        }
    }
    // The geometry follows the last field as a length and its WKB bytes; a length of 0 leaves the
    // feature's geometry alone.
    const std::size_t wkbSize = reader.size();
    const char* wkb = reader.take(wkbSize);
    OGRGeometry* geometry = feature.GetGeometryRef();
    if (wkbSize != 0) {
        if (!geometry)
            throw std::runtime_error("unexpected: feature does not have a geometry");
        // A failed import could leave a half-read geometry behind, so the bytes are tried on a
        // clone first; if this throws, nothing in feature has changed.
        std::unique_ptr<OGRGeometry> trial(geometry->clone());
        size_t consumed = 0;
        if (!trial
            || trial->importFromWkb(reinterpret_cast<const unsigned char*>(wkb), wkbSize, wkbVariantOldOgc, consumed)
                != OGRERR_NONE)
            throw std::runtime_error("invalid WKB geometry in shape record");
    }
    for (const auto& [name, value] : values) {
        if (const auto* i = std::get_if<std::int32_t>(&value))
            feature.SetField(name->c_str(), int(*i));
        else if (const auto* d = std::get_if<double>(&value))
            feature.SetField(name->c_str(), *d);
        else
            feature.SetField(name->c_str(), std::get<std::string>(value).c_str());
    }
    // The clone has accepted these same bytes, so the feature's own geometry can now be
    // overwritten.
    if (wkbSize != 0) {
        size_t consumed = 0;
        geometry->importFromWkb(reinterpret_cast<const unsigned char*>(wkb), wkbSize, wkbVariantOldOgc, consumed);
    }
}

} // namespace shptoc
