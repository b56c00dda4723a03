#pragma once
// How a line object draws in a special render mode (its attribute "SPRM"):
// a style builds the geometry of one mode for one shape object, keeps it in
// a GL vertex buffer and draws it with vertex arrays. The object makes its
// style when it first draws in the mode, keeps it while the mode stays and
// deletes it when the mode changes (SHPLineString::setSpecialRenderMode).
//
// A style follows the object's data port by change counts: it rebuilds its
// geometry when the geometry count (index 0) rises above the count of its
// last successful build, and re-reads its settings when the attribute count
// (index 1) rises. A port's counts start at 1 and a style's at 0, so a new
// style builds at its first drawing and is only drawn after that.
//
//   style->updateSettings(port->getChangeCounter(1));
//   style->updateGeometry(port->getChangeCounter(0), renderer);
//   style->render(renderer);
//
// The styles: kind 1, MultipointVolumeRendering (a small prism at every
// vertex); kind 2, TexturedLineRenderingStyle and, for multi-lines,
// TexturedMultiLineRenderingStyle (a ribbon covered with a repeating
// pattern image).
//
// GUI/GL thread only, inside the shape renderer's geometry pass.

#include "foundation/Vector.h"

#include <vector>

namespace shp {

class SHPObjectDataPort;
class SHPShapefile;
class SHPShapefileRenderer;

class ShapeRenderingStyle {
public:
    ShapeRenderingStyle(SHPShapefile* shapefile, SHPObjectDataPort* dataPort);
    // Deletes the vertex buffer (context current).
    virtual ~ShapeRenderingStyle();
    ShapeRenderingStyle(const ShapeRenderingStyle&) = delete;
    ShapeRenderingStyle& operator=(const ShapeRenderingStyle&) = delete;

    // 1 point volumes, 2 textured line.
    virtual int kind() const = 0;
    virtual void reloadSettings() { }
    // reloadSettings when the stamp is greater than the one last seen.
    virtual void updateSettings(unsigned stamp);
    // The geometry in render coordinates; false when it could not be made.
    virtual bool buildGeometry(SHPShapefileRenderer* renderer) = 0;
    // buildGeometry when the stamp is greater than that of the last
    // successful build (a failed build is tried again at the next call);
    // either way the vertices are uploaded at the next render.
    virtual void updateGeometry(unsigned stamp, SHPShapefileRenderer* renderer);
    // Uploads pending vertices, then binds, draws and unbinds. Without a
    // renderer it logs "skipped - shapefile not renderable" and draws
    // nothing; without a buffer nothing is drawn.
    virtual void render(SHPShapefileRenderer* renderer);
    virtual const std::vector<Vector3f>& vertices() const { return m_vertices; }
    // The vertices into the buffer (made on first use); false when no
    // buffer could be made.
    virtual bool upload();
    // False, and nothing bound, without a buffer.
    virtual bool bindBuffers();
    virtual bool unbindBuffers();
    virtual void draw(SHPShapefileRenderer* renderer) = 0;

    unsigned geometryStamp() const { return m_geometryStamp; }
    unsigned settingsStamp() const { return m_settingsStamp; }
    unsigned vertexBuffer() const { return m_vertexBuffer; }
    bool uploadPending() const { return m_uploadPending; }
    // How often the geometry was built and the settings read.
    unsigned builds() const { return m_builds; }
    unsigned settingsReads() const { return m_settingsReads; }

protected:
    unsigned m_geometryStamp = 0;
    unsigned m_settingsStamp = 0;
    SHPShapefile* m_shapefile;
    SHPObjectDataPort* m_dataPort;
    std::vector<Vector3f> m_vertices;
    bool m_uploadPending = false;
    unsigned m_vertexBuffer = 0;
    bool m_usesBuffer = true;
    unsigned m_builds = 0;
    unsigned m_settingsReads = 0;
};

} // namespace shp
