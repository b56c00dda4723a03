#include "engine/mesh/SimpleMeshAssimpReader.h"

#include "engine/gl/TextureMap.h"
#include "engine/mesh/ModelImportProcess.h"
#include "engine/mesh/ModelTextures.h"
#include "engine/mesh/SimpleMesh.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// The import library walks a PLY file's announced element counts before it
// looks at the data, for minutes on a few bytes that announce billions. A
// PLY file whose elements could not fit in it is refused up front: every
// element takes at least one byte, and an element without properties is
// meaningless. A header without its end line (where the library does not
// stop either) is refused too, and a text file with fewer lines than its
// elements (the library's triangulation aborts the process on the faces it
// makes up for them). Other files pass.
//
// The library also takes a list's count as it stands and makes room for
// that many entries before it reads them (gigabytes for one face of a few
// bytes): every list must fit in what is left of its line (a text file) or
// of the file (a binary one). A property of a type the format does not
// have is refused as well: the data's layout is then unknown.

// One property of an element: a scalar of `size` bytes, or a list whose
// count takes `countSize` bytes and each entry `size`; size 0: a type the
// check does not know (the list walk is then left out).
struct PlyProperty {
    bool list = false;
    unsigned countSize = 0;
    unsigned size = 0;
};

struct PlyElement {
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

unsigned plyTypeSize(const std::string& type)
{
    if (type == "char" || type == "uchar" || type == "int8" || type == "uint8")
        return 1;
    if (type == "short" || type == "ushort" || type == "int16" || type == "uint16")
        return 2;
    if (type == "int" || type == "uint" || type == "int32" || type == "uint32" || type == "float" || type == "float32")
        return 4;
    if (type == "double" || type == "float64")
        return 8;
    return 0;
}

// The lists of the elements' data, from `in` (just after the header) on: a
// list longer than the rest of its line (text) or of the file (binary) is
// refused with why set.
bool plyListsFit(std::istream& in, const std::vector<PlyElement>& elements, bool ascii, bool bigEndian,
    std::uint64_t fileSize, std::string& why)
{
    for (const PlyElement& element : elements)
        for (const PlyProperty& property : element.properties)
            if (property.size == 0 || (property.list && property.countSize == 0))
                return true;
    const auto tooLong = [&why](long double count, std::uint64_t room) {
        why = "a list of " + std::to_string(static_cast<unsigned long long>(count)) + " entries where its data has room for "
            + std::to_string(room);
        return false;
    };
    if (ascii) {
        std::string line;
        for (const PlyElement& element : elements)
            for (std::uint64_t i = 0; i < element.count; ++i) {
                do {
                    if (!std::getline(in, line))
                        return true;
                } while (line.find_first_not_of(" \t\r") == std::string::npos);
                std::istringstream words(line);
                std::vector<std::string> tokens;
                for (std::string token; words >> token;)
                    tokens.push_back(token);
                std::size_t at = 0;
                for (const PlyProperty& property : element.properties) {
                    if (at >= tokens.size())
                        break;
                    if (!property.list) {
                        ++at;
                        continue;
                    }
                    const long double count = std::strtold(tokens[at++].c_str(), nullptr);
                    const std::uint64_t room = tokens.size() - at;
                    if (!(count <= static_cast<long double>(room)))
                        return tooLong(count, room);
                    at += std::size_t(std::max<long double>(0, count));
                }
            }
        return true;
    }
    std::uint64_t at = std::uint64_t(std::max<std::streamoff>(0, in.tellg()));
    const auto readCount = [&](unsigned bytes, std::uint64_t& count) {
        unsigned char raw[8] = {};
        if (!in.read(reinterpret_cast<char*>(raw), bytes))
            return false;
        count = 0;
        for (unsigned b = 0; b < bytes; ++b)
            count |= std::uint64_t(raw[bigEndian ? bytes - 1 - b : b]) << (8 * b);
        return true;
    };
    for (const PlyElement& element : elements)
        for (std::uint64_t i = 0; i < element.count; ++i)
            for (const PlyProperty& property : element.properties) {
                if (!property.list) {
                    at += property.size;
                    continue;
                }
                if (!in.seekg(std::streamoff(at)))
                    return true;
                std::uint64_t count = 0;
                if (!readCount(property.countSize, count))
                    return true;
                at += property.countSize;
                const std::uint64_t room = at < fileSize ? (fileSize - at) / property.size : 0;
                if (count > room)
                    return tooLong(static_cast<long double>(count), room);
                at += count * property.size;
                if (at > fileSize)
                    return true;
            }
    return true;
}

bool plyHeaderPlausible(const std::string& fileName, std::string& why)
{
    std::ifstream in(fileName, std::ios::binary);
    char magic[3] = {};
    if (!in.read(magic, 3) || std::string(magic, 3) != "ply")
        return true;
    in.seekg(0, std::ios::end);
    const std::uint64_t size = std::uint64_t(std::max<std::streamoff>(0, in.tellg()));
    in.seekg(0);
    std::uint64_t elements = 0, pendingCount = 0;
    bool pendingHasProperty = true;
    std::string line;
    bool ended = false, ascii = false, bigEndian = false;
    std::vector<PlyElement> schema;
    for (std::size_t headerBytes = 0; std::getline(in, line) && headerBytes < 65536; headerBytes += line.size() + 1) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "format") {
            std::string kind;
            words >> kind;
            ascii = kind == "ascii";
            bigEndian = kind == "binary_big_endian";
        }
        if (keyword == "element" || keyword == "end_header") {
            if (pendingCount > 0 && !pendingHasProperty) {
                why = "an element without properties";
                return false;
            }
            if (keyword == "end_header") {
                ended = true;
                break;
            }
            std::string name;
            long double count = -1;
            words >> name >> count;
            if (!words || count < 0 || count > 1e18L) {
                why = "an element count that is not one";
                return false;
            }
            pendingCount = std::uint64_t(count);
            pendingHasProperty = false;
            schema.push_back({ pendingCount, {} });
            elements += pendingCount;
            if (elements > size) {
                why = "more elements (" + std::to_string(elements) + ") than the file has bytes ("
                    + std::to_string(size) + ")";
                return false;
            }
        } else if (keyword == "property") {
            pendingHasProperty = true;
            PlyProperty property;
            std::string type;
            words >> type;
            if (type == "list") {
                std::string countType;
                words >> countType >> type;
                property.list = true;
                property.countSize = plyTypeSize(countType);
            }
            property.size = plyTypeSize(type);
            // A type outside the format's own leaves the data's layout
            // unknown; the library would read on with a guess.
            if (property.size == 0 || (property.list && property.countSize == 0)) {
                why = "a property of a type the format does not have";
                return false;
            }
            if (!schema.empty())
                schema.back().properties.push_back(property);
        }
    }
    if (!ended) {
        why = "no end of its header";
        return false;
    }
    const std::streamoff body = in.tellg();
    // Every element of a text file is a line of its own.
    if (ascii) {
        std::uint64_t lines = 0;
        while (lines < elements && std::getline(in, line))
            lines += line.find_first_not_of(" \t\r") != std::string::npos;
        if (lines < elements) {
            why = std::to_string(elements) + " elements, but only " + std::to_string(lines) + " lines hold them";
            return false;
        }
    }
    in.clear();
    if (body < 0 || !in.seekg(body))
        return true;
    return plyListsFit(in, schema, ascii, bigEndian, size, why);
}

// What the import library's scene becomes before any texture is read: the
// vertices and the parts, each part's name the texture file its material
// names (empty for none). This is all that comes back from an import
// process.
struct ImportedModel {
    std::vector<SimpleMesh::Vertex> vertices;
    std::vector<SimpleMesh::Part> parts;
};

// Imports in the calling process. False when the library reads no meshes
// (why says what it said); throws on what the conversion cannot take.
// The importer of the import processes: made once in this process and
// never used here, so that every import process, a copy of this one,
// starts with it made (the library makes a few hundred objects for its
// formats and steps) and reads one file with it.
Assimp::Importer& processImporter()
{
    static Assimp::Importer* importer = new Assimp::Importer();
    return *importer;
}

// The importer of reads in this process, one per thread, kept for the next
// read (its scene is freed after each).
Assimp::Importer& threadImporter()
{
    thread_local Assimp::Importer importer;
    return importer;
}

bool importModel(Assimp::Importer& importer, const std::string& fileName, ImportedModel& model, std::string& why)
{
    if (!plyHeaderPlausible(fileName, why))
        throw std::runtime_error("PLY header announces " + why);
    // The scene is checked before it is worked on: the library's own
    // triangulation aborts the process on some broken files (faces that
    // name no corners) that its validation refuses.
    const aiScene* scene = importer.ReadFile(fileName, aiProcess_ValidateDataStructure);
    if (scene) {
        // The triangulation asserts (and aborts the process) on a mesh
        // with faces of fewer than three corners and none of more, which
        // the validation lets pass (a PLY face list with empty entries
        // makes one). Such faces stay what they are through the
        // post-processing, and the conversion below refuses them: the file
        // is refused before the library works on it.
        for (unsigned m = 0; m < scene->mNumMeshes && scene->mMeshes; ++m)
            if (const aiMesh* mesh = scene->mMeshes[m])
                for (unsigned f = 0; f < mesh->mNumFaces && mesh->mFaces; ++f)
                    if (mesh->mFaces[f].mNumIndices < 3)
                        throw std::runtime_error("expecting only triangles here (a face has "
                            + std::to_string(mesh->mFaces[f].mNumIndices) + " corners)");
        scene = importer.ApplyPostProcessing(SimpleMeshAssimpReader::importFlags());
    }
    if (!scene || scene->mNumMeshes == 0 || !scene->mMeshes) {
        const char* said = importer.GetErrorString();
        why = said && *said ? std::string("the import library read no model: ") + said
                            : std::string("the import library read no model");
        return false;
    }

    static const aiTextureType textureTypes[] = { aiTextureType_DIFFUSE, aiTextureType_SPECULAR,
        aiTextureType_AMBIENT, aiTextureType_EMISSIVE, aiTextureType_LIGHTMAP };

    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* source = scene->mMeshes[m];
        if (!source)
            throw std::runtime_error("the library answered an empty mesh");
        const aiMaterial* material
            = source->mMaterialIndex < scene->mNumMaterials ? scene->mMaterials[source->mMaterialIndex] : nullptr;

        SimpleMesh::Part part;
        part.triangleCount = source->mNumFaces;
        aiString texturePath;
        if (material)
            for (aiTextureType type : textureTypes)
                if (aiGetMaterialTextureCount(material, type) > 0) {
                    if (aiGetMaterialTexture(material, type, 0, &texturePath) != AI_SUCCESS)
                        texturePath.Clear();
                    break;
                }
        part.name = texturePath.C_Str();
        part.indices.resize(std::size_t(source->mNumFaces) * 3);

        if (model.vertices.size() + source->mNumVertices > std::size_t(UINT32_MAX))
            throw std::runtime_error("too many vertices");
        const std::uint32_t base = std::uint32_t(model.vertices.size());
        const aiVector3D* uv = source->HasTextureCoords(0) ? source->mTextureCoords[0] : nullptr;
        for (unsigned i = 0; i < source->mNumVertices; ++i) {
            const aiVector3D& p = source->mVertices[i];
            model.vertices.push_back({ p.x, p.y, p.z, uv ? uv[i].x : 0.0f, uv ? uv[i].y : 0.0f });
        }
        for (unsigned j = 0; j < source->mNumFaces; ++j) {
            const aiFace& face = source->mFaces[j];
            if (face.mNumIndices != 3)
                throw std::runtime_error("expecting only triangles here");
            // Counter-clockwise from outside, as model files give them,
            // becomes the native files' clockwise winding.
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned index = face.mIndices[2 - k];
                if (index >= source->mNumVertices)
                    throw std::runtime_error("a face names a vertex the mesh does not have");
                part.indices[3 * j + k] = base + index;
            }
        }
        model.parts.push_back(std::move(part));
    }
    return true;
}

// The model as bytes, as the import process sends it: vertex count, the
// vertices, part count, then per part its name's length and bytes, its
// triangle count and its indices (3 per triangle), all native-endian.
template <typename T> void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string encode(const ImportedModel& model)
{
    std::string out;
    out.reserve(16 + model.vertices.size() * sizeof(SimpleMesh::Vertex));
    put(out, std::uint64_t(model.vertices.size()));
    out.append(reinterpret_cast<const char*>(model.vertices.data()), model.vertices.size() * sizeof(SimpleMesh::Vertex));
    put(out, std::uint64_t(model.parts.size()));
    for (const SimpleMesh::Part& part : model.parts) {
        put(out, std::uint64_t(part.name.size()));
        out.append(part.name);
        put(out, part.triangleCount);
        out.append(reinterpret_cast<const char*>(part.indices.data()), part.indices.size() * sizeof(std::uint32_t));
    }
    return out;
}

// Reads encode()'s bytes back, every count checked against the bytes left
// and every index against the vertices.
class Decoding {
public:
    explicit Decoding(const std::string& bytes)
        : m_bytes(bytes)
    {
    }
    template <typename T> T value()
    {
        T v;
        take(&v, sizeof v);
        return v;
    }
    void take(void* to, std::uint64_t size)
    {
        if (size > m_bytes.size() - m_at)
            throw std::runtime_error("the import process answered a cut model");
        std::memcpy(to, m_bytes.data() + m_at, std::size_t(size));
        m_at += std::size_t(size);
    }
    std::uint64_t left() const { return m_bytes.size() - m_at; }

private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

void decode(const std::string& bytes, ImportedModel& model)
{
    Decoding in(bytes);
    const std::uint64_t vertexCount = in.value<std::uint64_t>();
    if (vertexCount > in.left() / sizeof(SimpleMesh::Vertex))
        throw std::runtime_error("the import process answered a cut model");
    model.vertices.resize(std::size_t(vertexCount));
    in.take(model.vertices.data(), vertexCount * sizeof(SimpleMesh::Vertex));
    const std::uint64_t partCount = in.value<std::uint64_t>();
    if (partCount > in.left())
        throw std::runtime_error("the import process answered a cut model");
    for (std::uint64_t p = 0; p < partCount; ++p) {
        SimpleMesh::Part part;
        const std::uint64_t nameLength = in.value<std::uint64_t>();
        if (nameLength > in.left())
            throw std::runtime_error("the import process answered a cut model");
        part.name.resize(std::size_t(nameLength));
        in.take(&part.name[0], nameLength);
        part.triangleCount = in.value<std::uint32_t>();
        if (part.triangleCount > in.left() / (3 * sizeof(std::uint32_t)))
            throw std::runtime_error("the import process answered a cut model");
        part.indices.resize(std::size_t(part.triangleCount) * 3);
        in.take(part.indices.data(), std::uint64_t(part.indices.size()) * sizeof(std::uint32_t));
        for (std::uint32_t index : part.indices)
            if (index >= vertexCount)
                throw std::runtime_error("the import process answered an index outside the vertices");
        model.parts.push_back(std::move(part));
    }
}

// The mesh from the imported model, with each part's texture read from
// beside the model file.
void fill(SimpleMesh& mesh, ImportedModel& model, const std::string& directory)
{
    std::vector<std::unique_ptr<TextureMap>> textures;
    for (SimpleMesh::Part& part : model.parts) {
        // Embedded pictures ("*N") are not files.
        std::unique_ptr<TextureMap> texture;
        if (!part.name.empty() && part.name[0] != '*')
            texture = modeltextures::load(modeltextures::completePath(directory, part.name));
        if (texture) {
            textures.push_back(std::move(texture));
            part.textureIndex = std::uint32_t(textures.size());
        } else {
            part.name.clear();
            part.textureIndex = 0;
        }
    }
    mesh.clear();
    mesh.vertices = std::move(model.vertices);
    mesh.parts = std::move(model.parts);
    std::vector<TextureMap*> owned;
    for (auto& texture : textures)
        owned.push_back(texture.release());
    mesh.setTextures(std::move(owned));
    mesh.recomputeBoundingBox();
}

} // namespace

SimpleMeshAssimpReader::SimpleMeshAssimpReader()
    : SimpleMeshReader("")
{
}

std::string SimpleMeshAssimpReader::extensions() const
{
    return "dae,xml,blend,bvh,3ds,ase,obj,ply,dxf,nff,smd,vta,mdl,md2,md3,pk3,mdc,md5mesh,md5anim,md5camera,x,q3o,q3s,"
           "raw,ac,stl,irrmesh,irr,off,ter,hmp,mesh.xml,skeleton.xml,material,ms3d,lwo,lws,lxo,csm,cob,scn,gltf,glb";
}

bool SimpleMeshAssimpReader::plausiblePly(const std::string& fileName, std::string& why)
{
    return plyHeaderPlausible(fileName, why);
}

unsigned SimpleMeshAssimpReader::importFlags()
{
    return aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_PreTransformVertices;
}

bool SimpleMeshAssimpReader::read(SimpleMesh& mesh, streams::InputStream*, const std::string& fileName)
{
    // The import library aborts the process on some broken files and spins
    // on others: it runs in a process of its own, and only its answer (the
    // geometry and the texture names) comes back here.
    std::string answer, why;
    // A PLY header that the library would spin on is refused here, before
    // a process is started.
    bool done = plyHeaderPlausible(fileName, why);
    if (!done) {
        why = "PLY header announces " + why;
    } else {
        // Without import processes the work runs here, with this thread's importer.
        const bool isolated = ModelImportProcess::enabled();
        Assimp::Importer& importer = isolated ? processImporter() : threadImporter();
        done = ModelImportProcess::run(
            [&fileName, &importer](std::string& bytes, std::string& error) {
                ImportedModel model;
                if (!importModel(importer, fileName, model, error))
                    return false;
                bytes = encode(model);
                return true;
            },
            ModelImportProcess::defaultLimits(), answer, why);
        if (!isolated)
            importer.FreeScene();
    }
    if (done) {
        try {
            ImportedModel model;
            decode(answer, model);
            fill(mesh, model, splitDirectory(fileName));
        } catch (const std::exception& e) {
            why = e.what();
            done = false;
        }
    }
    if (!done) {
        mesh.clear();
        setLastFailure("Model \"" + fileName + "\" not read: " + why);
        logging::warning(logging::Normal) << lastFailure();
    }
    return done;
}

bool SimpleMeshAssimpReader::convertScene(SimpleMesh& mesh, const std::string& fileName)
{
    ImportedModel model;
    std::string why;
    Assimp::Importer& importer = threadImporter();
    bool read = false;
    try {
        read = importModel(importer, fileName, model, why);
    } catch (...) {
        importer.FreeScene();
        throw;
    }
    importer.FreeScene();
    if (!read)
        return false;
    fill(mesh, model, splitDirectory(fileName));
    return true;
}
