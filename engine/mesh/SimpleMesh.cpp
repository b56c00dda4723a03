/*
 * Holds a triangle mesh from loading to drawing: it picks a reader for a file, keeps the placement
 * and its bounding corners, and renders the parts with fixed-function OpenGL. Loading registers
 * the standard readers, asks them in turn whether they can read the file name and lets the first
 * that agrees fill the mesh. Changes to the georeference, scale, rotation or box recompute the
 * world corners that mayBeVisible() tests against the camera's frustum. renderPlaced() sets up the
 * matrices and calls render(), which draws each part through a display list compiled on first use,
 * or triangle by triangle in pass 4. Drawing and the release of display lists need a current GL
 * context.
 */
#include "engine/mesh/SimpleMesh.h"

#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/GLColorPickBuffer.h"
#include "engine/gl/TextureMap.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "engine/mesh/SimpleMeshBillboardReader.h"
#include "engine/mesh/SimpleMeshOpenFlightReader.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/STLInputStream.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double degreesToRadians = 3.14159265358979323846 / 180.0;

// The point rotated about x, then y, then z by the angles in degrees: what
// glRotatef(z) glRotatef(y) glRotatef(x) does to a vertex.
Vector3f rotateXYZ(const Vector3f& p, const Vector3f& degrees)
{
    double x = p.x, y = p.y, z = p.z;
    const double ax = degrees.x * degreesToRadians, ay = degrees.y * degreesToRadians,
                 az = degrees.z * degreesToRadians;
    // The new value waits in t because the next line still needs the old y; the two later turns
    // work the same way. For example, (0, 1, 0) turned by 90 degrees about x becomes (0, 0, 1).
    double t = y * std::cos(ax) - z * std::sin(ax);
    z = y * std::sin(ax) + z * std::cos(ax);
    y = t;
    t = x * std::cos(ay) + z * std::sin(ay);
    z = -x * std::sin(ay) + z * std::cos(ay);
    x = t;
    t = x * std::cos(az) - y * std::sin(az);
    y = x * std::sin(az) + y * std::cos(az);
    x = t;
    return Vector3f(float(x), float(y), float(z));
}

// The triangles of a part that its index list holds (a part filled by hand
// may announce more).
std::uint32_t drawnTriangles(const SimpleMesh::Part& part)
{
    return std::min<std::uint32_t>(part.triangleCount, std::uint32_t(part.indices.size() / 3));
}

} // namespace

SimpleMeshWriter::~SimpleMeshWriter() = default;

SimpleMesh::SimpleMesh() = default;

SimpleMesh::~SimpleMesh()
{
    // Deletes the display lists of parts that have been drawn, so such a mesh must be destroyed
    // while its GL context is current.
    clear();
}

SimpleMesh::InstanceSet<SimpleMeshReader>& SimpleMesh::readers()
{
    // Created on first use, so registration does not depend on the order in which static objects
    // are initialised.
    static InstanceSet<SimpleMeshReader> set;
    return set;
}

SimpleMesh::InstanceSet<SimpleMeshWriter>& SimpleMesh::writers()
{
    static InstanceSet<SimpleMeshWriter> set;
    return set;
}

void SimpleMesh::registerReaders()
{
    // Each standard reader at most once; the general-model reader has no key
    // and is known by its type.
    if (!findReaderByFourCC(FourCC("mesh")))
        readers().insert(new SimpleMeshDefaultReader());
    if (!findReaderByFourCC(FourCC("BILL")))
        readers().insert(new SimpleMeshBillboardReader());
    bool haveModels = false;
    for (SimpleMeshReader* reader : readers())
        haveModels = haveModels || dynamic_cast<SimpleMeshAssimpReader*>(reader);
    if (!haveModels)
        readers().insert(new SimpleMeshAssimpReader());
    registerOpenFlightReader();
}

SimpleMeshReader* SimpleMesh::findReader(const std::string& fileName)
{
    // If several readers accept the name, the first in the set's order wins.
    for (SimpleMeshReader* reader : readers())
        if (reader->canRead(fileName))
            return reader;
    return nullptr;
}

SimpleMeshReader* SimpleMesh::findReaderByFourCC(const FourCC& key)
{
    for (SimpleMeshReader* reader : readers())
        if (reader->fourCC() == key)
            return reader;
    return nullptr;
}

std::unique_ptr<SimpleMesh> SimpleMesh::load(const std::string& fileName)
{
    registerReaders();
    // Checked before a mesh is made; the caller gets null both for an unknown kind of file and for
    // one that fails to read.
    if (!findReader(fileName))
        return nullptr;
    auto mesh = std::make_unique<SimpleMesh>();
    if (!mesh->loadFromFile(fileName))
        return nullptr;
    return mesh;
}

// Replaces the mesh's contents. After any failure, including a missing reader or a file that does
// not open, the mesh is left without parts, vertices and textures.
bool SimpleMesh::loadFromFile(const std::string& fileName)
{
    registerReaders();
    SimpleMeshReader::clearLastFailure();
    if (SimpleMeshReader* reader = findReader(fileName)) {
        streams::FileInputStream stream(fileName);
        bool done = false;
        if (stream.isOpen() && stream.good()) {
            // The reader starts from an empty mesh, so old parts do not mix with the new ones.
            clear();
            done = reader->readTyped(*this, &stream, fileName);
        }
        stream.close();
        if (done)
            return true;
    }
    // Drops whatever a failed reader had already filled in.
    clear();
    return false;
}

// The lists must be deleted while the parts still hold their names. Placement and bounding box are
// not touched.
void SimpleMesh::clear()
{
    for (Part& part : parts)
        if (part.displayList != 0)
            glDeleteLists(part.displayList, 1);
    parts.clear();
    vertices.clear();
    textures.clear();
}

void SimpleMesh::releaseGL()
{
    for (Part& part : parts) {
        if (part.displayList != 0)
            glDeleteLists(part.displayList, 1);
        // Zero makes the next drawPart() compile a new list from the vertices and indices, which
        // are kept here, unlike in clear().
        part.displayList = 0;
    }
    for (auto& texture : textures)
        texture->deleteTexture();
}

// The order matters: entry i of the list is what a part names with textureIndex i + 1.
void SimpleMesh::setTextures(std::vector<TextureMap*> list)
{
    textures.clear();
    for (TextureMap* texture : list)
        textures.emplace_back(texture);
}

// Adds the announced counts, so the sum can exceed what is drawn when a part's index list is
// short.
std::uint32_t SimpleMesh::triangleCount() const
{
    std::uint32_t n = 0;
    for (const Part& part : parts)
        n += part.triangleCount;
    return n;
}

// ---- placement ----

void SimpleMesh::setGeoReference(const Vector3d& position, int zone, bool south)
{
    m_position = position;
    m_utmZone = zone;
    m_utmSouth = south;
    // Must exist before the corners are computed, since computeWorldCorners() returns at once
    // without a georeference.
    m_geoReference = std::make_unique<UTMGeoRefTransform>(zone, south, position.x, position.y, position.z);
    computeWorldCorners();
}

void SimpleMesh::setScale(const Vector3f& scale)
{
    m_scale = scale;
    // Each change of placement ends this way; stale corners would make mayBeVisible() judge the
    // mesh at its old place.
    computeWorldCorners();
}

void SimpleMesh::setRotation(const Vector3f& rotation)
{
    m_rotation = rotation;
    computeWorldCorners();
}

void SimpleMesh::setBoundingBox(const Vector3f& min, const Vector3f& max)
{
    m_boundingBoxMin = min;
    m_boundingBoxMax = max;
    computeWorldCorners();
}

void SimpleMesh::computeWorldCorners()
{
    if (!m_geoReference)
        return;
    // The corners go through what renderPlaced applies to a vertex: the
    // rotation about x, y and z, then the scale, then the georeference.
    for (int i = 0; i < 8; ++i) {
        // The three bits of i choose minimum or maximum per axis: i = 5, binary 101, takes the
        // maximum x, minimum y and maximum z.
        const Vector3f local((i & 1) ? m_boundingBoxMax.x : m_boundingBoxMin.x,
            (i & 2) ? m_boundingBoxMax.y : m_boundingBoxMin.y, (i & 4) ? m_boundingBoxMax.z : m_boundingBoxMin.z);
        const Vector3f turned = rotateXYZ(local, m_rotation);
        const Vector3f scaled(turned.x * m_scale.x, turned.y * m_scale.y, turned.z * m_scale.z);
        m_worldCorners[i] = m_geoReference->transformPoint(scaled);
    }
    m_hasWorldCorners = true;
}

// Hides the mesh only if all eight corners lie outside one and the same plane. A box that is
// outside the frustum without meeting that test still counts as visible, so the answer errs
// towards drawing.
bool SimpleMesh::mayBeVisible(const Camera& camera) const
{
    // Without a georeference no corners exist and nothing can be ruled out.
    if (!m_hasWorldCorners)
        return true;
    for (unsigned plane = 0; plane < 6; ++plane) {
        const Plane& p = camera.getFrustumPlane(plane);
        bool allOutside = true;
        for (const Vector3f& corner : m_worldCorners)
            if (p.distanceTo(Vector3d(corner)) >= 0) {
                allOutside = false;
                break;
            }
        if (allOutside)
            return false;
    }
    return true;
}

void SimpleMesh::recomputeBoundingBox()
{
    const float big = std::numeric_limits<float>::max();
    // The limits start reversed, so the first vertex replaces both of them.
    Vector3f min(big, big, big), max(-big, -big, -big);
    for (const Vertex& v : vertices) {
        min = Vector3f(std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z));
        max = Vector3f(std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z));
    }
    setBoundingBox(min, max);
}

// Moves the centre of the stored box to the origin and returns the offset taken off. A box from 2
// to 10 in x gives 6 and becomes -4 to 4. The box must be up to date, as the vertices are not
// measured here. The georeference stays, so a caller that wants the mesh to keep its place has to
// account for the offset.
Vector3f SimpleMesh::recentre()
{
    const Vector3f centre((m_boundingBoxMin.x + m_boundingBoxMax.x) / 2, (m_boundingBoxMin.y + m_boundingBoxMax.y) / 2,
        (m_boundingBoxMin.z + m_boundingBoxMax.z) / 2);
    for (Vertex& v : vertices) {
        v.x -= centre.x;
        v.y -= centre.y;
        v.z -= centre.z;
    }
    // Display lists hold the old positions.
    for (Part& part : parts)
        if (part.displayList != 0) {
            glDeleteLists(part.displayList, 1);
            part.displayList = 0;
        }
    setBoundingBox(m_boundingBoxMin - centre, m_boundingBoxMax - centre);
    return centre;
}

// ---- drawing ----

void SimpleMesh::beginPass(int pass)
{
    // Texturing is switched off on unit 1 first, and unit 0 is left active for the calls that
    // follow.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
    // Pass 0 is the textured one. It sets only the functions here; render() enables blending and
    // the alpha test part by part. Passes 1 to 4 draw bare geometry.
    if (pass == 0) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glAlphaFunc(GL_GREATER, 0.25f);
    } else if (pass >= 1 && pass <= 4) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
}

void SimpleMesh::endPass(int)
{
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
}

// Passes 3 and 4 label what they draw for selection: pass 3 with the part's index, pass 4 with the
// part's and then the triangle's index. The labels go to the pick buffer if a pick is active,
// otherwise to GL's name stack.
void SimpleMesh::render(int pass)
{
    beginPass(pass);
    const bool picking = pickIsActive();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Part& part = parts[i];
        if (pass == 3 || pass == 4) {
            if (picking)
                pickPushName(std::int32_t(i));
            else
                glPushName(GLuint(i));
        }
        // During a pick the part's colour is not set, and blending and texturing are not enabled
        // further down.
        if (!picking)
            glColor4fv(part.colour);
        // A texture index beyond the textures (a mesh read without its side
        // files) draws the part untextured.
        const bool textured = part.textureIndex != 0 && part.textureIndex <= textures.size();
        // An earlier part may have left texturing, blending or the alpha test on, so an untextured
        // part switches them off itself.
        if (pass == 0 && !textured) {
            glActiveTexture(GL_TEXTURE0);
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_ALPHA_TEST);
            glDisable(GL_BLEND);
        } else if (pass == 0) {
            if (part.transparent) {
                if (!picking)
                    glEnable(GL_BLEND);
                glEnable(GL_ALPHA_TEST);
            } else {
                glDisable(GL_BLEND);
                glDisable(GL_ALPHA_TEST);
            }
            glActiveTexture(GL_TEXTURE0);
            if (!picking)
                glEnable(GL_TEXTURE_2D);
            textures[part.textureIndex - 1]->bind();
            // Wrap modes belong to the bound texture, so they are set after bind().
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        }
        // Names cannot change between glBegin and glEnd, so every triangle gets a pair of its own
        // and the part's display list is not used.
        if (pass == 4) {
            for (std::uint32_t t = 0; t < drawnTriangles(part); ++t) {
                if (picking)
                    pickPushName(std::int32_t(t));
                else
                    glPushName(GLuint(t));
                glBegin(GL_TRIANGLES);
                // Corners run from 2 down to 0, so a triangle stored as a, b, c is sent as c, b,
                // a; drawPart() uses the same order, which keeps the facing equal in all passes.
                for (int corner = 2; corner >= 0; --corner) {
                    const Vertex& v = vertices[part.indices[3 * t + corner]];
                    glVertex3f(v.x, v.y, v.z);
                }
                glEnd();
                if (picking)
                    pickPopName();
                else
                    glPopName();
            }
            // Takes off the part's name here, because the continue skips the matching pop after
            // drawPart().
            if (picking)
                pickPopName();
            else
                glPopName();
            continue;
        }
        drawPart(part);
        if (pass == 3) {
            if (picking)
                pickPopName();
            else
                glPopName();
        }
    }
    endPass(pass);
}

// The list freezes positions, texture coordinates and indices at the first draw. Code that changes
// them later must delete the list and set it to 0, as recentre() does.
void SimpleMesh::drawPart(Part& part)
{
    if (part.displayList != 0) {
        glCallList(part.displayList);
        return;
    }
    const GLuint list = glGenLists(1);
    // Without a list name the part is not drawn this time; displayList stays 0, so the next call
    // tries again.
    if (list == 0)
        return;
    part.displayList = list;
    // Depends on the index alone, so coordinates are recorded even if the texture is absent at the
    // time. Colour is left out of the list, so the one set by render() applies on each call.
    const bool textured = part.textureIndex != 0;
    // Compiles and draws in one go, so the first call shows the part as well.
    glNewList(list, GL_COMPILE_AND_EXECUTE);
    glBegin(GL_TRIANGLES);
    for (std::uint32_t t = 0; t < drawnTriangles(part); ++t)
        for (int corner = 2; corner >= 0; --corner) {
            const Vertex& v = vertices[part.indices[3 * t + corner]];
            if (textured)
                glMultiTexCoord2f(GL_TEXTURE0, v.u, v.v);
            glVertex3f(v.x, v.y, v.z);
        }
    glEnd();
    glEndList();
}

void SimpleMesh::renderPlaced(const Camera& camera, int pass)
{
    // render() relies on the fixed-function pipeline, so vertex programs left on by other drawing
    // must be off.
    VertexProgramRegistry::disableAll();
    if (m_geoReference) {
        Camera moved(camera);
        // The camera is placed relative to the mesh's origin by subtracting the two positions
        // before any matrix is built, which keeps large map coordinates out of the
        // single-precision matrices.
        moved.setPosition(camera.getPosition() - Vector3d(m_geoReference->origin()));
        moved.apply();
        m_geoReference->push();
    } else {
        camera.apply();
    }
    // GL applies the last matrix to a vertex first: rotation about x, y and z, then the scale.
    // computeWorldCorners() follows the same order, and the two must be changed together or
    // culling will not match the drawing.
    glScalef(m_scale.x, m_scale.y, m_scale.z);
    glRotatef(m_rotation.z, 0, 0, 1);
    glRotatef(m_rotation.y, 0, 1, 0);
    glRotatef(m_rotation.x, 1, 0, 0);
    render(pass);
    // Balances the push() above, which is made under the same condition.
    if (m_geoReference)
        m_geoReference->pop();
}
