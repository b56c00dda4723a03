#pragma once
// The complex-mesh file: a chunked container of type "CMPM" whose chunks
// hold the mesh ("CMSH": name, root node's chunk id, sub-chunk "REST" with
// the resource chunks' ids), its nodes ("CMND": name, "TRNS", "BBOX",
// "MGRT" group table, "NODT" child table), its material groups ("CMMG":
// name, shader code, slot count, one "SHSA" sub-chunk per slot) and its
// resources ("RESR", ResourceCodecs.h). Strings are a u32 length counting a
// terminating zero, the characters and the zero. Slots refer to resources
// by resource id; resource names are not stored. The reader reads the root
// node only.
//
//   mesh::ComplexMeshDefaultWriter writer;
//   writer.write(mesh, "church.cpm");          // beside, then moved over the destination
//   std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh("church.cpm"));
//
// Every count, length and size read from a file is checked against the
// bytes of its chunk before it is used; a file that disagrees fails the
// read with a logged reason. Errors of the container itself (a sub-chunk
// reaching past its chunk, a value cut short) throw io::IOException.
//
// The thread that reads or writes the mesh (the GUI thread in practice).

#include "complexmesh/ComplexMeshPlugins.h"
#include "config/PropertyProvider.h"

#include <memory>
#include <string>
#include <vector>

namespace props {
struct IProperty;
}

namespace mesh {

class ComplexMesh;

// The first reason the reader or writer gave on this thread since the last
// call (logged as it was given), and forgets it; "" when none was given.
std::string takeReadFailure();

class ComplexMeshDefaultReader : public ioplugin::TypedReader<ComplexMesh> {
public:
    ComplexMeshDefaultReader();
    FourCC fourCC() const override { return FourCC("CMPM"); }
    std::string extensions() const override { return "CPM"; }
    bool read(ComplexMesh& mesh, streams::InputStream* stream, const std::string& source) override;
};

class ComplexMeshDefaultWriter : public props::PropertyProvider {
public:
    ComplexMeshDefaultWriter();
    ~ComplexMeshDefaultWriter() override;

    FourCC fourCC() const { return FourCC("CMPM"); }
    std::string extensions() const { return "CPM"; }
    bool canWrite(const std::string& path) const;
    // All three encodings back to "ERAW".
    void resetProperties();
    // Writes the mesh into a new file beside the destination and moves it
    // over the destination when complete; a failed write leaves an existing
    // destination as it was.
    bool write(const ComplexMesh& mesh, const std::string& destination);

    const FourCC& textureEncoding() const { return m_encodings[0]; }
    const FourCC& vertexEncoding() const { return m_encodings[1]; }
    const FourCC& indexEncoding() const { return m_encodings[2]; }
    void setTextureEncoding(const FourCC& e) { m_encodings[0] = e; }
    void setVertexEncoding(const FourCC& e) { m_encodings[1] = e; }
    void setIndexEncoding(const FourCC& e) { m_encodings[2] = e; }

private:
    FourCC m_encodings[3];
    std::vector<std::unique_ptr<props::IProperty>> m_properties;
};

// The writer registry's one writer, registered by registerComplexMeshPlugins.
Registry<FourCC, ComplexMeshDefaultWriter>& complexMeshWriterRegistry();

// A FourCC from text: four characters after any leading white space;
// std::domain_error when fewer follow.
FourCC fourCCFromText(const std::string& text);

} // namespace mesh
