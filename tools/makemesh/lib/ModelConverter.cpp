#include "tools/makemesh/lib/ModelConverter.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <iostream>
#include <map>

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

} // namespace

bool convertModel(const std::string& input, MeshModel& model, std::string& error, ConvertReport* report)
{
    Assimp::Importer importer;
    // Lines and points have no place in a triangle model.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene = importer.ReadFile(input,
        aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices
            | aiProcess_SortByPType | aiProcess_FindDegenerates);
    if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        error = "cannot read " + input + ": " + importer.GetErrorString();
        return false;
    }
    model = MeshModel();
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
            if (mesh->HasTextureCoords(0) && material->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS
                && file.length > 0 && file.data[0] != '*') {
                const std::string path = dir + normaliseSeparators(file.C_Str());
                auto known = textureOfPath.find(path);
                if (known != textureOfPath.end()) {
                    texture = known->second;
                } else if (auto image = ImageCodec::loadImageAs(path, PIXEL_I8888)) {
                    model.textures.push_back(std::shared_ptr<ImageBuffer>(image.release()));
                    texture = std::uint32_t(model.textures.size());
                    textureOfPath[path] = texture;
                } else {
                    std::cerr << "makemesh: texture " << path << " not read; the part stays untextured\n";
                    if (report)
                        ++report->texturesMissing;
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
