/*
 * Turns tables of contents, shape records and their index into little-endian byte strings in
 * memory; only writeFile() touches the disk. ByteWriter appends to one string, with 32-bit counts
 * and lengths ahead of what they count. The order of the calls is the layout, and a record names
 * neither its fields nor their types, so it can be read only with its template.
 */
#include "tools/shapetocwriter/ShapeTocWriter.h"

#include <ogr_geometry.h>
#include <ogr_core.h>

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace shapetocwriter {

void ByteWriter::i32(std::int32_t v)
{
    // Shifting the unsigned value makes the result independent of the host's byte order: 258
    // becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}

void ByteWriter::f64(double v)
{
    std::uint64_t bits = 0;
    // Copying the bits with memcpy avoids reading a double through an integer pointer, which is
    // undefined.
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.push_back(char((bits >> (8 * i)) & 0xFF));
}

void ByteWriter::str(const std::string& s)
{
    i32(std::int32_t(s.size()));
    out += s;
}

namespace {

// Goes depth first, with each subgroup's name just ahead of its content. An empty group is two
// zero counts, 8 bytes, and ends the recursion.
void writeGroup(ByteWriter& w, const shptoc::GroupEntry& group)
{
    w.i32(std::int32_t(group.shapes.size()));
    for (const shptoc::ShapeEntry& entry : group.shapes) {
        w.str(entry.name);
        w.i32(entry.shapeId);
        w.i32(entry.templateId);
        w.u32(entry.checksum);
    }
    w.i32(std::int32_t(group.groups.size()));
    for (const auto& [name, sub] : group.groups) {
        w.str(name);
        writeGroup(w, sub);
    }
}

} // namespace

std::string tocStream(const shptoc::TocFile& toc, bool toc2)
{
    ByteWriter w;
    w.raw(toc2 ? "TOC2" : "TOC1");
    w.i32(toc.number());
    w.str(toc.getName());
    w.i32(std::int32_t(toc.templates.size()));
    for (const auto& [id, shapeTemplate] : toc.templates) {
        w.i32(id);
        w.i32(std::int32_t(shapeTemplate.fields.size()));
        for (const auto& [name, layout] : shapeTemplate.fields) {
            w.str(name);
            w.i32(std::get<0>(layout));
            w.i32(std::get<1>(layout));
            w.i32(std::get<2>(layout));
        }
        w.i32(shapeTemplate.geometryType);
    }
    if (!toc2) {
        // This form has neither a tree count nor a name, so the tree's name is lost.
        writeGroup(w, toc.trees.empty() ? shptoc::GroupEntry() : toc.trees.begin()->second);
    } else {
        w.i32(std::int32_t(toc.trees.size()));
        for (const auto& [name, tree] : toc.trees) {
            w.str(name);
            writeGroup(w, tree);
        }
    }
    return w.out;
}

std::string shapeRecord(const shptoc::ShapeTemplate& shapeTemplate, const std::map<std::string, FieldValue>& values,
    const OGRGeometry* geometry)
{
    ByteWriter w;
    for (const auto& [name, layout] : shapeTemplate.fields) {
        // The variant must hold the type the layout asks for: a double given for an OFTInteger
        // field makes std::get throw std::bad_variant_access. Values whose name is not in the
        // template are ignored.
        const auto value = values.find(name);
        switch (std::get<0>(layout)) {
        case OFTInteger:
            w.i32(value == values.end() ? 0 : std::get<std::int32_t>(value->second));
            break;
        case OFTReal:
            w.f64(value == values.end() ? 0.0 : std::get<double>(value->second));
            break;
        default:
            w.str(value == values.end() ? std::string() : std::get<std::string>(value->second));
            break;
        }
    }
    if (!geometry) {
        w.i32(0);
        return w.out;
    }
    std::vector<unsigned char> wkb(geometry->WkbSize());
    // The ISO variant puts Z and M into the type code, for example 1001 for a point with Z.
    geometry->exportToWkb(wkbNDR, wkb.data(), wkbVariantIso);
    w.i32(std::int32_t(wkb.size()));
    w.out.append(reinterpret_cast<const char*>(wkb.data()), wkb.size());
    return w.out;
}

std::uint32_t recordChecksum(const std::string& record)
{
    // The inner call with Z_NULL returns zlib's starting value, which the outer call carries over
    // the record.
    return std::uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(record.data()), uInt(record.size())));
}

ShapeDataFiles shapeDataFiles(const std::map<shptoc::ShapeIdType, std::string>& records)
{
    ShapeDataFiles files;
    ByteWriter index;
    index.raw("SIDX");
    index.i32(std::int32_t(records.size()));
    files.data = "SDAT";
    for (const auto& [id, record] : records) {
        index.i32(id);
        // The offset is taken before the record is appended and counts the 4-byte tag: records of
        // 10 and 5 bytes start at 4 and 14.
        index.i32(std::int32_t(files.data.size()));
        index.i32(std::int32_t(record.size()));
        files.data += record;
    }
    files.index = index.out;
    return files;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace shapetocwriter
