#include "tools/makemesh/lib/ModelConverter.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

namespace meshmaker {

namespace {

std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string normaliseSeparators(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// "%20" and the like in a relative address (glTF names its images by URI).
std::string percentDecoded(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool fileExists(const std::string& path)
{
    return std::ifstream(path, std::ios::binary).good();
}

// The codec of a compressed picture, from its first bytes (the library's
// format hint may be empty or wrong); -1 when unknown.
int codecOfBytes(const std::uint8_t* bytes, std::size_t size)
{
    static const std::uint8_t png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= sizeof png && std::memcmp(bytes, png, sizeof png) == 0)
        return ImageCodec::PNG;
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return ImageCodec::JPEG;
    return -1;
}

// A texture the model file carries itself (binary glTF, data URIs, ...),
// as an RGBA image; null when it cannot be read (why in error).
std::unique_ptr<ImageBuffer> embeddedImage(const aiTexture& texture, std::string& error)
{
    if (!texture.pcData) {
        error = "no picture data";
        return nullptr;
    }
    auto image = std::make_unique<ImageBuffer>();
    if (texture.mHeight == 0) {
        // Compressed: mWidth bytes of an image file.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
        const std::size_t size = texture.mWidth;
        const int code = codecOfBytes(bytes, size);
        if (code < 0) {
            error = std::string("not a PNG or JPEG picture (format \"") + texture.achFormatHint + "\")";
            return nullptr;
        }
        ImageCodec codec;
        codec.setEncodedBuffer(bytes, size);
        codec.setImage(image.get());
        codec.setFormat(code);
        if (!codec.decode()) {
            error = "the picture does not decode";
            return nullptr;
        }
    } else {
        // Uncompressed: mWidth x mHeight texels of blue, green, red, alpha.
        const std::uint64_t texels = std::uint64_t(texture.mWidth) * texture.mHeight;
        if (texels == 0) {
            error = "the picture is empty";
            return nullptr;
        }
        if (texels * 4 > ImageCodec::kMaxDecodedBytes) {
            error = "the picture is too large";
            return nullptr;
        }
        image = std::make_unique<ImageBuffer>(texture.mWidth, texture.mHeight, PIXEL_I8888);
        std::uint8_t* out = image->data();
        for (std::uint64_t i = 0; i < texels; ++i) {
            const aiTexel& t = texture.pcData[i];
            out[4 * i + 0] = t.r;
            out[4 * i + 1] = t.g;
            out[4 * i + 2] = t.b;
            out[4 * i + 3] = t.a;
        }
    }
    if (image->convertTo(PIXEL_I8888).pixelType() != PIXEL_I8888) {
        error = "the picture has no colours to convert";
        return nullptr;
    }
    return image;
}

// The diffuse texture's name: the classic diffuse slot, else the base
// colour of a physically based material (glTF). False without either.
bool diffuseTextureOf(const aiMaterial& material, aiString& file)
{
    for (aiTextureType type : { aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR })
        if (material.GetTextureCount(type) > 0 && material.GetTexture(type, 0, &file) == AI_SUCCESS
            && file.length > 0)
            return true;
    return false;
}

// Formats whose models the import library hands over with y up: glTF by
// its definition, 3DS turned so by the library's reader (the model placer
// stands the same formats upright).
bool yUpFormat(const std::string& input)
{
    const std::size_t dot = input.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : input.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "gltf" || extension == "glb" || extension == "3ds";
}

} // namespace

bool convertModel(const std::string& input, MeshModel& model, std::string& error, ConvertReport* report)
{
    Assimp::Importer importer;
    // Lines and points have no place in a triangle model.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // The scene is checked before it is worked on: the library's
    // triangulation aborts the process on a face without corners (a PLY
    // face list with empty entries makes them), which its validation lets
    // pass.
    const aiScene* scene = importer.ReadFile(input, aiProcess_ValidateDataStructure);
    for (unsigned m = 0; scene && m < scene->mNumMeshes && scene->mMeshes; ++m)
        if (const aiMesh* mesh = scene->mMeshes[m])
            for (unsigned f = 0; f < mesh->mNumFaces && mesh->mFaces; ++f)
                if (mesh->mFaces[f].mNumIndices == 0) {
                    error = "cannot read " + input + ": face " + std::to_string(f) + " has no corners";
                    return false;
                }
    if (scene)
        scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices
            | aiProcess_PreTransformVertices | aiProcess_SortByPType | aiProcess_FindDegenerates);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = "cannot read " + input + ": " + importer.GetErrorString();
        return false;
    }
    model = MeshModel();
    // The native mesh is z up: a y-up model is turned about x by 90 degrees,
    // (x, y, z) -> (x, -z, y), a rotation, so faces keep their winding.
    const bool yUp = yUpFormat(input);
    std::map<std::string, std::uint32_t> textureOfPath;
    const std::string dir = directoryOf(input);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        MeshPart part;
        std::uint32_t texture = 0;
        if (mesh->mMaterialIndex < scene->mNumMaterials) {
            const aiMaterial* material = scene->mMaterials[mesh->mMaterialIndex];
            aiColor4D diffuse(1, 1, 1, 1);
            if (material->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS) {
                part.colour[0] = diffuse.r;
                part.colour[1] = diffuse.g;
                part.colour[2] = diffuse.b;
            }
            float opacity = 1;
            if (material->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS)
                part.colour[3] = opacity;
            aiString file;
            if (mesh->HasTextureCoords(0) && diffuseTextureOf(*material, file)) {
                const std::string name = file.C_Str();
                const aiTexture* embedded = scene->GetEmbeddedTexture(file.C_Str());
                // Embedded pictures are known by their name in the file
                // ("*0", ...), files by their path beside the model.
                std::string key = name;
                std::string path;
                if (!embedded) {
                    path = dir + normaliseSeparators(name);
                    if (!fileExists(path) && fileExists(dir + percentDecoded(normaliseSeparators(name))))
                        path = dir + percentDecoded(normaliseSeparators(name));
                    key = path;
                }
                auto known = textureOfPath.find(key);
                if (known != textureOfPath.end()) {
                    texture = known->second;
                } else {
                    std::unique_ptr<ImageBuffer> image;
                    std::string why;
                    if (embedded) {
                        image = embeddedImage(*embedded, why);
                    } else if (!fileExists(path)) {
                        why = "not found";
                    } else {
                        image = ImageCodec::loadImageAs(path, PIXEL_I8888);
                        if (!image)
                            why = "not read";
                    }
                    if (image) {
                        model.textures.push_back(std::shared_ptr<ImageBuffer>(image.release()));
                        texture = std::uint32_t(model.textures.size());
                        textureOfPath[key] = texture;
                    } else {
                        std::cerr << "makemesh: texture " << (embedded ? "\"" + name + "\" embedded in " + input : path)
                                  << " " << why << "; the part stays untextured\n";
                        if (report)
                            ++report->texturesMissing;
                        // One message per texture, not per part.
                        textureOfPath[key] = 0;
                    }
                }
            }
        }
        part.textureIndex = texture;
        const std::uint32_t first = std::uint32_t(model.vertices.size());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            float u = 0, w = 0;
            if (mesh->HasTextureCoords(0)) {
                u = mesh->mTextureCoords[0][v].x;
                w = mesh->mTextureCoords[0][v].y;
            }
            if (yUp)
                model.vertices.push_back({ p.x, -p.z, p.y, u, w });
            else
                model.vertices.push_back({ p.x, p.y, p.z, u, w });
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            // Counter-clockwise from outside becomes the file's winding.
            part.indices.insert(part.indices.end(),
                { first + face.mIndices[2], first + face.mIndices[1], first + face.mIndices[0] });
        }
        if (!part.indices.empty())
            model.parts.push_back(std::move(part));
        if (report)
            ++report->meshes;
    }
    if (model.parts.empty()) {
        error = input + " holds no triangles";
        return false;
    }
    return true;
}

} // namespace meshmaker
