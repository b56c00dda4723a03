/*
 * Shows a web page that follows the camera. The constructor reads the template and the zoom
 * heights once from the settings and starts a timer; each tick runs updateHtmlPage, which asks for
 * the camera's position, turns it into latitude, longitude and height, and hands the filled
 * template to the view. The setters replace template and heights, and the next tick uses the new
 * values.
 */
#include "terrain/ui/SHPHtmlWidgetWebserviceController.h"

#include "terrain/ui/UiKeys.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/ShapeKeys.h"

#include <QFile>
#include <QTimer>

#include <cmath>

namespace shp {

namespace {

constexpr double kEarthRadius = 6378137.0;
// A template larger than this is not read.
constexpr qint64 kMaximumTemplateSize = qint64(1) << 20;

} // namespace

SHPHtmlWidgetWebserviceController::SHPHtmlWidgetWebserviceController(
    EyeFunction eye, GroundFunction ground, QObject* parent)
    : SHPHtmlWidgetController(parent)
    , m_eye(std::move(eye))
    , m_ground(std::move(ground))
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &SHPHtmlWidgetWebserviceController::updateHtmlPage);
    // The cap of one day keeps the milliseconds within an int: 86400 * 1000 = 86400000.
    m_timer->start(static_cast<int>(std::min(keys::webserviceRefreshRate.get(), 86400u) * 1000u));
    m_startLevel = keys::webserviceZoomStartLevel.get();
    const INIFile& store = INIFile::instance();
    if (ini_parameters::has(store, keys::webserviceHtmlPage)) {
        const QString path = QString::fromStdString(keys::webserviceHtmlPage.get());
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.read(kMaximumTemplateSize);
            // 8-bit text up to the first zero byte.
            m_template = QString::fromLatin1(bytes.constData(), qstrnlen(bytes.constData(), uint(bytes.size())));
        } else {
            logging::warning(logging::Important) << "the web-service page " << path.toStdString() << " cannot be read";
        }
    }
    m_zoomLevels = ini_parameters::getParameterList(store, keys::webserviceZoomLevel, 0u, 0);
}

SHPHtmlWidgetWebserviceController::~SHPHtmlWidgetWebserviceController()
{
    // The timer is a child object and outlives this destructor's body, so it is silenced before
    // the members its slot uses go away.
    m_timer->stop();
    disconnect(m_timer, nullptr, this, nullptr);
}

void SHPHtmlWidgetWebserviceController::setZoomLevels(std::vector<unsigned> levels, unsigned startLevel)
{
    m_zoomLevels = std::move(levels);
    m_startLevel = startLevel;
}

// With start level 5 and heights 1000, 500, 100, a camera 300 m up starts at 6 and passes two
// entries, giving 8. The loop stops at the first height not above the camera, so the list must
// fall; an equal height does not count.
unsigned SHPHtmlWidgetWebserviceController::zoomLevel(double aboveTerrain) const
{
    unsigned zoom = m_startLevel + 1;
    for (unsigned level : m_zoomLevels) {
        if (!(double(level) > aboveTerrain))
            break;
        ++zoom;
    }
    return zoom;
}

QString SHPHtmlWidgetWebserviceController::filledPage(double latitude, double longitude, unsigned zoom) const
{
    QString page = m_template;
    page.replace(QLatin1String("%%LAT%%"), QString::number(latitude, 'g', 6));
    page.replace(QLatin1String("%%LON%%"), QString::number(longitude, 'g', 6));
    page.replace(QLatin1String("%%ZOOM_LEVEL%%"), QString::number(zoom));
    return page;
}

void SHPHtmlWidgetWebserviceController::updateHtmlPage()
{
    SHPAbstractHtmlWidget* view = htmlWidget();
    if (!view || !m_eye)
        return;
    double eye[3] = { 0.0, 0.0, 0.0 };
    // Without a camera position the view keeps the page it has.
    if (!m_eye(eye))
        return;
    const double r = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
    // Written as a negated test so that NaN is refused too, and zero before the divisions below.
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    // Treats the earth as a ball: an eye at (0, 6378137, 0) gives latitude 0, longitude 90 and
    // height 0.
    const double latitude = std::asin(eye[2] / r) * 180.0 / M_PI;
    const double longitude = std::atan2(eye[1], eye[0]) * 180.0 / M_PI;
    const double height = r - kEarthRadius;
    const double ground = m_ground ? m_ground(latitude, longitude) : 0.0;
    view->setHtml(filledPage(latitude, longitude, zoomLevel(height - ground)));
}

} // namespace shp
