#pragma once
// Reader plug-ins of instance lists (MeshInstanceList.h).
//
// MeshInstanceLXPCReader reads RuziRuradiz configuration files: INI text
// whose root keys describe models numbered by a suffix,
//   3DS_MODELS_UTM_ZONE = 32          3DS_MODELS_UTM_SOUTH = 0
//   3DS_MODEL_7 = chalet.mesh         mesh name
//   3DS_MODEL_NAME_7 = chalet.mesh    instance name
//   3DS_MODEL_GROUP_7 = hamlet        (not used)
//   3DS_MODEL_POSITION_7 = (601000.5, 5203000, 1234.5)   easting, northing, height
//   3DS_MODEL_SCALE_7 = 1 1 1
//   3DS_MODEL_ROTATION_7 = 0.5        radians about the vertical, clockwise
// Models are made in the text order of their suffixes (10 before 2).
//
// MeshInstanceShapefileReader reads point shapefiles through GDAL/OGR: the
// field IMAGE names the mesh, WIDTH and HEIGHT scale it, VARIANCE varies
// both by up to that many percent and turns the instance by a random angle.
// Positions end in the layer's UTM zone, or in UTM 32 north when the layer
// has another reference (geographic ones included) or none.
//
// GUI thread only.

#include "engine/mesh/SimpleMeshReader.h"

#include <cstdint>
#include <string>
#include <vector>

class INIFile;
class MeshInstanceList;

class MeshInstanceReader : public ioplugin::Reader {
public:
    using ioplugin::Reader::Reader;

    // The text after the last "." upper-cased equals acceptedExtension();
    // false for a name without ".".
    bool canRead(const std::string& fileName) const override;
    // Reads the file (by name; the stream only proves that it is readable)
    // into the list, which the caller has emptied. Throws std::domain_error
    // for a value that does not convert.
    virtual bool read(MeshInstanceList* list, streams::InputStream* stream, const std::string& fileName) = 0;
    // The untyped entry of the plug-in interface; object is a list.
    virtual bool readObject(void* object, streams::InputStream* stream, const std::string& fileName);

protected:
    virtual std::string acceptedExtension() const = 0;
};

class MeshInstanceLXPCReader : public MeshInstanceReader {
public:
    MeshInstanceLXPCReader();

    FourCC fourCC() const override { return FourCC("LXPC"); }
    std::string extensions() const override { return "lxpc"; }
    bool read(MeshInstanceList* list, streams::InputStream* stream, const std::string& fileName) override;

protected:
    std::string acceptedExtension() const override { return "LXPC"; }
};

class MeshInstanceShapefileReader : public MeshInstanceReader {
public:
    MeshInstanceShapefileReader();

    FourCC fourCC() const override { return FourCC("SHPF"); }
    std::string extensions() const override { return "shp"; }
    bool read(MeshInstanceList* list, streams::InputStream* stream, const std::string& fileName) override;

protected:
    std::string acceptedExtension() const override { return "SHP"; }
};

// A pseudo-random generator of 15-bit values (0 to 32767) with a fixed
// start, so that reading a list twice varies it the same way.
class RandomSequence15 {
public:
    static constexpr unsigned maximum = 32767;
    explicit RandomSequence15(std::uint32_t seed = 1) : m_state(seed) {}
    unsigned next()
    {
        m_state = m_state * 1103515245u + 12345u;
        return (m_state >> 16) & maximum;
    }

private:
    std::uint32_t m_state;
};

namespace instancetext {

// The text without any of the characters.
std::string removeCharacters(const std::string& text, const std::string& characters);
// Three numbers of a text like "(1, 2, 3)", "1 2 3" or "[1;2;3]": brackets
// removed, split at blanks, ",", ";" and ":"; missing ones are 0, further
// ones ignored. Throws std::domain_error when a number does not convert.
void splitVector3(const std::string& text, double& a, double& b, double& c);
void splitVector3f(const std::string& text, float& a, float& b, float& c);

} // namespace instancetext
