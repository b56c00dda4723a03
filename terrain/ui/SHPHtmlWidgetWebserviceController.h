#pragma once
// The "OSM-Webservice" tab's page: a template (the file WEBSERVICE_HTMLPAGE)
// filled with the camera's position and a zoom level, shown again every
// WEBSERVICE_REFRESH_RATE seconds. In the template "%%LAT%%" and "%%LON%%"
// become the camera's latitude and longitude (6 significant digits) and
// "%%ZOOM_LEVEL%%" the zoom: WEBSERVICE_ZOOM_STARTLEVEL + 1 + the number of
// leading entries of WEBSERVICE_ZOOM_LEVEL_<i> (heights above the terrain
// in metres, falling) that are greater than the camera's height above the
// terrain.
//
//   auto* controller = new shp::SHPHtmlWidgetWebserviceController(eyeOfCamera, groundHeight, tabs);
//   controller->setHtmlWidget(view);    // the first page comes with the first tick
//
// GUI thread only.

#include "terrain/ui/SHPHtmlWidgetController.h"

#include <functional>
#include <vector>

class QTimer;

namespace shp {

class SHPHtmlWidgetWebserviceController : public SHPHtmlWidgetController {
    Q_OBJECT
public:
    // The camera's position, earth-centred (x, y, z in metres); false when
    // there is no camera.
    using EyeFunction = std::function<bool(double eye[3])>;
    // The terrain's height at latitude, longitude (degrees).
    using GroundFunction = std::function<double(double latitude, double longitude)>;

    SHPHtmlWidgetWebserviceController(EyeFunction eye, GroundFunction ground, QObject* parent = nullptr);
    ~SHPHtmlWidgetWebserviceController() override;

    const QString& pageTemplate() const { return m_template; }
    void setPageTemplate(const QString& text) { m_template = text; }
    void setZoomLevels(std::vector<unsigned> levels, unsigned startLevel);
    // The zoom level for a camera that far above the terrain.
    unsigned zoomLevel(double aboveTerrain) const;
    // The template filled for a camera at that latitude, longitude and zoom.
    QString filledPage(double latitude, double longitude, unsigned zoom) const;
    QTimer* timer() const { return m_timer; }

public Q_SLOTS:
    void updateHtmlPage();

private:
    EyeFunction m_eye;
    GroundFunction m_ground;
    QTimer* m_timer;
    QString m_template;
    std::vector<unsigned> m_zoomLevels;
    unsigned m_startLevel = 5;
};

} // namespace shp
