/*
 * Turns camera paths into line objects of an in-memory shape layer. showFlight builds an eye path
 * and a target path from the recorded samples and exports them with this object as the receiver,
 * so the lines come back through addPathLine. The layer is given plain pointers while m_lines owns
 * the objects, so both must be kept in step.
 */
#include "terrain/analysis/CameraPathLayer.h"

#include "terrain/analysis/MemoryLineLayer.h"
#include "terrain/navigation/RecordedFlight.h"

#include "engine/geo/Datum.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

CameraPathLayer::CameraPathLayer(shp::SHPShapefileRenderer* renderer)
    : m_layer(makeMemoryLineLayer(renderer, "camera paths"))
{
    if (m_layer) {
        m_layer->setVisible(true);
        m_layer->setPickable(false);
    }
}

CameraPathLayer::~CameraPathLayer()
{
    clear();
}

void CameraPathLayer::clear()
{
    // Taken out of the layer before being freed, so it holds no dangling pointers. Without a layer
    // m_lines stays empty and the loop does not run.
    for (const std::unique_ptr<shp::SHPLineString>& line : m_lines)
        m_layer->removeObject(line.get());
    m_lines.clear();
}

void CameraPathLayer::addPathLine(std::unique_ptr<OGRLineString> line, const float colour[4], float width)
{
    if (!m_layer || !m_layer->layer() || !line)
        return;
    // Paths give their heights in tenths of a metre; the layer stores them
    // in its own height unit.
    const double scale = m_layer->heightScale() > 0.0 ? m_layer->heightScale() : 1.0;
    // A height of 12345 is 1234.5 metres, stored as 2469 at a scale of 0.5.
    for (int i = 0; i < line->getNumPoints(); ++i)
        line->setZ(i, line->getZ(i) * 0.1 / scale);
    std::unique_ptr<shp::SHPLineString> object = makeMemoryLine(m_layer.get(), std::wstring(), colour, width);
    auto* geometry = dynamic_cast<shp::SHPObjectPersistentGeometryPort*>(
        object && object->dataPort() ? object->dataPort()->getGeometryPort() : nullptr);
    if (!geometry)
        return;
    geometry->setGeometry(line.release(), true);
    object->invalidate();
    m_layer->addObject(object.get());
    m_lines.push_back(std::move(object));
}

bool CameraPathLayer::showFlight(const RecordedFlight& flight, const Datum& datum, double lookAhead)
{
    // Checked before clear(), so a refused flight leaves the lines already shown.
    if (!m_layer || flight.count() < 2)
        return false;
    clear();
    auto* positions = new PathPolyline(nullptr, datum);
    auto* targets = new PathPolyline(nullptr, datum);
    for (std::size_t i = 0; i < flight.count(); ++i) {
        const FlightSample& sample = flight.at(i);
        positions->mutablePoints().push_back(sample.position);
        // The point looked at lies lookAhead along the viewing direction from the eye, one for
        // each sample.
        targets->mutablePoints().push_back(sample.position + sample.direction * lookAhead);
    }
    CartesianPathCameraPath path(positions, targets);
    path.exportGeometry(this);
    return true;
}
