/*
 * Draws a flat translucent disc as the water surface. setFlooding() stores the settings and
 * empties the mesh; the next onUpdate() finds it empty and calls rebuild(), and onRender() draws
 * whatever mesh is filled. A disabled entry therefore stays empty and is skipped.
 */
#include "engine/render/FloodingModelRenderStage.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"

#include <GL/glew.h>

#include <cmath>

namespace {

constexpr int kRimSegments = 64;

} // namespace

FloodingModelRenderStage& FloodingModelRenderStage::instance()
{
    static FloodingModelRenderStage stage;
    return stage;
}

FloodingModelRenderStage::FloodingModelRenderStage() = default;
FloodingModelRenderStage::~FloodingModelRenderStage() = default;

void FloodingModelRenderStage::setFlooding(const FloodingSettings& settings)
{
    m_settings.resize(1);
    m_settings[0] = settings;
    m_meshes.resize(1);
    m_meshes[0].vertices.clear();
    m_meshes[0].transform.reset();
}

void FloodingModelRenderStage::rebuild(std::size_t index)
{
    const FloodingSettings& s = m_settings[index];
    FloodMesh& mesh = m_meshes[index];
    const Datum& datum = Datum::defaultDatum();
    const Vector3d p = datum.toCartesian(s.position, s.height);
    const Vector3f n(datum.northVector(s.position.lat, s.position.lon));
    const Vector3f e(datum.eastVector(s.position.lat, s.position.lon));
    const Vector3f u(datum.upVector(s.position.lat, s.position.lon));
    for (int i = 0; i < 4; ++i)
        mesh.colour[i] = s.colour[i];

    const Matrix4f frame = localAxesFrame(e, n, u);
    // The vertices stay relative to the disc's centre and the large earth position goes into the
    // origin, which keeps the floats small.
    mesh.transform = std::make_shared<RelativeMatrixTransform>(frame, Vector3f(p));

    // The centre, then the rim clockwise seen from above, closed by its
    // first vertex again.
    mesh.vertices.clear();
    // One centre plus 65 rim vertices, since the loop runs to 64 inclusive to close the fan.
    mesh.vertices.reserve(kRimSegments + 2);
    mesh.vertices.emplace_back(0.0f, 0.0f, 0.0f);
    const float r = s.radius;
    for (int j = 0; j <= kRimSegments; ++j) {
        const float phi = float(j) / float(kRimSegments) * 2.0f * 3.14159265f;
        // The negated sine makes the rim run clockwise: j = 16 is a quarter turn and gives (0,
        // -r), south of the centre.
        mesh.vertices.emplace_back(r * std::cos(phi), -r * std::sin(phi), 0.0f);
    }
}

void FloodingModelRenderStage::onUpdate(const Camera&, const RenderOptions&)
{
    for (std::size_t i = 0; i < m_settings.size() && i < m_meshes.size(); ++i)
        if (m_settings[i].enabled && (m_meshes[i].vertices.empty() || !m_meshes[i].transform))
            rebuild(i);
}

void FloodingModelRenderStage::onRender(const Camera& camera, int)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With no buffer bound, glVertexPointer takes a client memory address; otherwise it would be
    // read as an offset into the buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    // Without culling the disc also shows from below.
    glDisable(GL_CULL_FACE);
    // The water is tested against depth but does not write it, so it cannot hide what is drawn
    // later behind it.
    glDepthMask(GL_FALSE);

    for (FloodMesh& mesh : m_meshes) {
        if (mesh.vertices.empty() || !mesh.transform)
            continue;
        // Moving the camera by minus the origin matches the mesh's relative transform.
        Camera local(camera);
        local.setPosition(camera.getPosition() - Vector3d(mesh.transform->origin()));
        local.apply();
        mesh.transform->push();
        glColor4fv(mesh.colour);
        glVertexPointer(3, GL_FLOAT, sizeof(Vector3f), mesh.vertices.data());
        glDrawArrays(GL_TRIANGLE_FAN, 0, GLsizei(mesh.vertices.size()));
        mesh.transform->pop();
    }

    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisableClientState(GL_VERTEX_ARRAY);
}
