#pragma once
// Writes what the map server publishes for vector data, for tests, the fuzz
// seeds and the map server's own files: table-of-contents streams ("TOC1"
// with one tree, "TOC2" with one tree per name), shape records for a
// template, and index/data file pairs ("SIDX"/"SDAT"), with the CRC-32 of
// every record for its entry.

#include "terrain-support/TocFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>

class OGRGeometry;

namespace shapetocwriter {

// Little-endian primitives of the formats.
struct ByteWriter {
    std::string out;
    void i32(std::int32_t v);
    void u32(std::uint32_t v) { i32(std::int32_t(v)); }
    void f64(double v);
    void str(const std::string& s);
    void raw(const std::string& s) { out += s; }
};

// "TOC1" writes the first tree (or an empty group without one), "TOC2"
// every tree.
std::string tocStream(const shptoc::TocFile& toc, bool toc2);

using FieldValue = std::variant<std::int32_t, double, std::string>;
// A record for the template: the values in the template's field order
// (a field without a value gets 0 or ""), then the WKB of the geometry
// (size 0 without one).
std::string shapeRecord(const shptoc::ShapeTemplate& shapeTemplate, const std::map<std::string, FieldValue>& values,
    const OGRGeometry* geometry);

// The standard CRC-32 of a record.
std::uint32_t recordChecksum(const std::string& record);

// An index/data pair holding the records in id order, each at its own
// offset after "SDAT".
struct ShapeDataFiles {
    std::string index;
    std::string data;
};
ShapeDataFiles shapeDataFiles(const std::map<shptoc::ShapeIdType, std::string>& records);

// Writes bytes to a file; false when it cannot.
bool writeFile(const std::string& path, const std::string& bytes);

} // namespace shapetocwriter
