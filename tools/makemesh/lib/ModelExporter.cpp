/*
 * Turns one in-memory MeshModel into files on disk, picking the format by the path's extension.
 * writeModelFile lowers that extension and hands over to the OBJ, PLY or STL writer, which streams
 * the geometry and ends in finish, where stream errors are noticed. All three writers reverse the
 * stored corner order, since the model keeps its triangles clockwise seen from outside. No state
 * is shared between calls; a failed write returns false with a message in error and leaves the
 * files written so far in place.
 */
#include "tools/makemesh/lib/ModelExporter.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/makemesh/lib/DemoModels.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>

namespace meshmaker {

namespace {

// A dot counts only after the last slash: in "out.d/model" the dot at 3 lies before the slash at
// 5, so the answer is empty.
std::string lowerExtension(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The path's folder (with its "/") and its name without the extension.
void splitPath(const std::string& path, std::string& folder, std::string& stem)
{
    const std::size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot ends the stem: "out/house.v2.obj" gives the folder "out/" and the stem
    // "house.v2".
    const std::size_t dot = name.rfind('.');
    stem = dot == std::string::npos ? name : name.substr(0, dot);
}

// A failed open or write leaves the stream's error state set, so one check at the end covers the
// whole file. The flush comes first because a full disk may show only when buffered bytes go out.
bool finish(std::ofstream& out, const std::string& path, std::string& error)
{
    out.flush();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool writeObj(const std::string& path, const MeshModel& model, std::string& error)
{
    std::string folder, stem;
    splitPath(path, folder, stem);
    // Pictures are numbered from 1 because textureIndex is, with 0 for no texture: textures[0]
    // becomes "house_1.png", which a part with textureIndex 1 names in map_Kd. An empty texture
    // slot fails the export.
    for (std::size_t t = 0; t < model.textures.size(); ++t) {
        const std::string picture = folder + stem + "_" + std::to_string(t + 1) + ".png";
        if (!model.textures[t] || !ImageCodec::encodeFile(picture, model.textures[t].get(), ImageCodec::PNG)) {
            error = "cannot write " + picture;
            return false;
        }
    }
    const std::string mtlPath = folder + stem + ".mtl";
    std::ofstream mtl(mtlPath, std::ios::trunc);
    // Nine significant digits are enough to read a 32-bit float back unchanged.
    mtl << std::setprecision(9);
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const MeshPart& part = model.parts[p];
        mtl << "newmtl part" << p << "\nKd " << part.colour[0] << ' ' << part.colour[1] << ' ' << part.colour[2]
            << "\nd " << part.colour[3] << '\n';
        // An index beyond the textures has no picture on disk, so such a part gets its colour
        // alone.
        if (part.textureIndex != 0 && part.textureIndex <= model.textures.size())
            mtl << "map_Kd " << stem << '_' << part.textureIndex << ".png\n";
    }
    if (!finish(mtl, mtlPath, error))
        return false;

    std::ofstream out(path, std::ios::trunc);
    out << std::setprecision(9) << "# written by makemesh\nmtllib " << stem << ".mtl\n";
    for (const MeshVertex& v : model.vertices)
        out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
    // Written in the same order as the positions, so one index serves both in a face. A v of 0.25
    // from the top becomes 0.75 from the bottom.
    for (const MeshVertex& v : model.vertices)
        out << "vt " << v.u << ' ' << 1.0f - v.v << '\n';
    for (std::size_t p = 0; p < model.parts.size(); ++p) {
        const MeshPart& part = model.parts[p];
        out << "usemtl part" << p << '\n';
        // The test i + 2 < size skips an incomplete last triangle and, unlike size - 2, cannot
        // wrap round for an empty part.
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            out << 'f';
            // OBJ counts from 1 and the winding is reversed: stored indices 0, 1, 2 become "f 3/3
            // 2/2 1/1".
            for (int corner = 2; corner >= 0; --corner) {
                const std::uint32_t n = part.indices[i + std::size_t(corner)] + 1;
                out << ' ' << n << '/' << n;
            }
            out << '\n';
        }
    }
    return finish(out, path, error);
}

bool writePly(const std::string& path, const MeshModel& model, std::string& error)
{
    std::ofstream out(path, std::ios::trunc);
    // A PLY reader takes the counts from this header, so triangleCount must agree with the number
    // of faces the loop below writes.
    out << std::setprecision(9) << "ply\nformat ascii 1.0\ncomment written by makemesh\nelement vertex "
        << model.vertices.size()
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty float s\nproperty float t\n"
           "element face "
        << model.triangleCount() << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const MeshVertex& v : model.vertices)
        out << v.x << ' ' << v.y << ' ' << v.z << ' ' << v.u << ' ' << 1.0f - v.v << '\n';
    for (const MeshPart& part : model.parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3)
            out << "3 " << part.indices[i + 2] << ' ' << part.indices[i + 1] << ' ' << part.indices[i] << '\n';
    return finish(out, path, error);
}

// Writes the value's bytes as they lie in memory, with no padding. The argument's type sets the
// field's width, so the casts at the calls matter.
template <typename T> void putLittle(std::ofstream& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.write(bytes, sizeof(T));
}

bool writeStl(const std::string& path, const MeshModel& model, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A binary file's header must not start with "solid".
    char header[80] = {};
    std::strncpy(header, "binary STL written by makemesh", sizeof header - 1);
    out.write(header, sizeof header);
    putLittle(out, std::uint32_t(model.triangleCount()));
    for (const MeshPart& part : model.parts)
        for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
            // Corners are taken in reverse here, so the normal below follows the written winding.
            // at() throws std::out_of_range for an index beyond the vertices.
            const MeshVertex* corners[3];
            for (int c = 0; c < 3; ++c)
                corners[c] = &model.vertices.at(part.indices[i + 2 - std::size_t(c)]);
            const Vector3f a(corners[0]->x, corners[0]->y, corners[0]->z);
            const Vector3f b(corners[1]->x, corners[1]->y, corners[1]->z);
            const Vector3f c(corners[2]->x, corners[2]->y, corners[2]->z);
            Vector3f normal = (b - a).cross(c - a);
            const float length = normal.length();
            // A triangle without area keeps a zero normal instead of dividing by zero. It is still
            // written, as the facet count above includes it.
            if (length > 0)
                normal = normal * (1.0f / length);
            // Twelve 4-byte floats and the 2-byte attribute field below make 50 bytes per facet.
            for (const Vector3f& p : { normal, a, b, c }) {
                putLittle(out, p.x);
                putLittle(out, p.y);
                putLittle(out, p.z);
            }
            putLittle(out, std::uint16_t(0));
        }
    return finish(out, path, error);
}

} // namespace

// writeDemoSources uses these names as extensions, so a format added here needs a branch in
// writeModelFile too.
std::vector<std::string> exportFormats()
{
    return { "obj", "ply", "stl" };
}

bool writeModelFile(const std::string& path, const MeshModel& model, std::string& error)
{
    const std::string extension = lowerExtension(path);
    if (extension == "obj")
        return writeObj(path, model, error);
    if (extension == "ply")
        return writePly(path, model, error);
    if (extension == "stl")
        return writeStl(path, model, error);
    error = "unknown model format of " + path + " (obj, ply or stl)";
    return false;
}

bool writeDemoSources(const std::string& dir, std::string& error)
{
    std::error_code ec;
    // An empty dir means the working folder, so nothing is made and ec stays clear. A folder that
    // exists already is no error.
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot make the folder " + dir + ": " + ec.message();
        return false;
    }
    // "out" becomes "out/", while "out/" and "" stay as they are.
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const DemoModel& m : demoModels())
        for (const std::string& format : exportFormats())
            if (!writeModelFile(prefix + m.name + "." + format, m.model, error))
                return false;
    return true;
}

} // namespace meshmaker
