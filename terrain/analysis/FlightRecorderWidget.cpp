#include "terrain/analysis/FlightRecorderWidget.h"
#include "terrain/analysis/CameraPathLayer.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/base/ShortcutRegistry.h"
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/RecordedFlight.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/capture/RenderDialog.h"
#include "terrain/widget/capture/VideoRenderer.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The recorder passes frames 1/25 s apart to the file.
constexpr float kSaveInterval = 0.04f;

QPushButton* recorderButton(
    QWidget* parent, const char* text, const char* comment, const char* toolTip, const char* name)
{
    auto* button = new QPushButton(FlightRecorderWidget::tr(text, comment), parent);
    button->setObjectName(QString::fromLatin1(name));
    if (toolTip)
        button->setToolTip(FlightRecorderWidget::tr(toolTip));
    // As narrow as its text: the style's wide push buttons would widen the
    // explorer panel (and narrow the 3-D view) beyond the other tabs.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
    return button;
}

} // namespace

FlightRecorderWidget::FlightRecorderWidget(QWidget* parent, EngineView* engineWidget)
    : QWidget(parent)
    , m_engineWidget(engineWidget)
    , m_flight(std::make_unique<RecordedFlight>())
{
    setObjectName(QStringLiteral("flightRecorder"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("Flugpfade"), this);
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    outer->addWidget(group);

    auto* inner = new QVBoxLayout(group);
    m_play = recorderButton(group, "|>", "Record flight, play", "Abspielen", "play");
    m_record = recorderButton(group, "()", "Record flight, record", "Aufnehmen", "record");
    m_stop = recorderButton(group, "[]", "Record flight, stop", "Anhalten", "stop");
    m_render = recorderButton(group, "Rendern", nullptr, nullptr, "render");
    m_open = recorderButton(group, "Öffnen", nullptr, nullptr, "open");
    m_save = recorderButton(group, "Speichern", nullptr, nullptr, "save");
    m_line = recorderButton(group, "Als Linie", nullptr, "Den Flug als Linie in der Ansicht zeigen", "line");
    m_line->setCheckable(true);

    auto* row1 = new QHBoxLayout;
    row1->addStretch(1);
    row1->addWidget(m_play);
    row1->addWidget(m_record);
    row1->addWidget(m_stop);
    row1->addWidget(m_render);
    row1->addStretch(1);
    auto* row2 = new QHBoxLayout;
    row2->addStretch(1);
    row2->addWidget(m_open);
    row2->addWidget(m_save);
    row2->addStretch(1);
    // A row of its own, so that the panel stays as narrow as the others.
    auto* row3 = new QHBoxLayout;
    row3->addStretch(1);
    row3->addWidget(m_line);
    row3->addStretch(1);
    inner->addLayout(row1);
    inner->addSpacing(10);
    inner->addLayout(row2);
    inner->addLayout(row3);
    m_statusLabel = new QLabel(tr("Aufnahme deaktiviert"), group);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    inner->addWidget(m_statusLabel);

    outer->addSpacing(30);
    m_renderStatusLabel = new QLabel(this);
    m_renderStatusLabel->setObjectName(QStringLiteral("renderStatus"));
    m_renderStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    outer->addWidget(m_renderStatusLabel);

    connect(m_play, &QPushButton::clicked, this, &FlightRecorderWidget::playFlight);
    connect(m_record, &QPushButton::clicked, this, &FlightRecorderWidget::startRecording);
    connect(m_stop, &QPushButton::clicked, this, &FlightRecorderWidget::stopRecording);
    connect(m_stop, &QPushButton::clicked, this, &FlightRecorderWidget::stopPlaying);
    connect(m_render, &QPushButton::clicked, this, &FlightRecorderWidget::render);
    connect(m_open, &QPushButton::clicked, this, &FlightRecorderWidget::openFlight);
    connect(m_save, &QPushButton::clicked, this, &FlightRecorderWidget::saveFlight);
    connect(m_line, &QPushButton::toggled, this, &FlightRecorderWidget::showFlightAsLine);

    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(engineWidget);
    renderer.frameRendered.connect(this, &FlightRecorderWidget::updateStatus);
    if (engineWidget)
        connect(engineWidget, &EngineView::menuFunctionActivated, this,
            [this](int function) { executeMenuFunction(static_cast<gui::MenuFunction>(function)); });
}

FlightRecorderWidget::~FlightRecorderWidget()
{
    VideoRenderer::instance().frameRendered.disconnect(this, &FlightRecorderWidget::updateStatus);
    if (m_engineWidget)
        m_engineWidget->cameraUpdated.disconnect(this, &FlightRecorderWidget::saveCameraPosition);
    // A flyer still registered refers to the flight that goes with the panel.
    if (CamPathFlyer* flyer = m_flyer.data()) {
        m_playing = false;
        QObject::disconnect(flyer, nullptr, this, nullptr);
        QtCamController* camera = controller();
        if (camera && camera->currentMode() == flyer)
            camera->finishMode(true);
        else if (camera && camera->findMode(flyer->name()) == flyer)
            camera->removeMode(flyer->name());
        else {
            // Whoever holds it keeps a flight of its own.
            auto copy = std::make_unique<RecordedFlight>();
            for (std::size_t i = 0; i < m_flight->count(); ++i)
                copy->append(m_flight->at(i));
            flyer->adoptFlight(std::move(copy));
        }
    }
}

CamPathFlyer* FlightRecorderWidget::flyer() const
{
    return m_flyer.data();
}

QtCamController* FlightRecorderWidget::controller() const
{
    return m_engineWidget ? m_engineWidget->camController() : nullptr;
}

double FlightRecorderWidget::engineSeconds()
{
    return QtCamController::applicationTimeMs() / 1000.0;
}

void FlightRecorderWidget::saveCameraPosition(const Camera& cam)
{
    FlightSample sample;
    sample.t = static_cast<float>(engineSeconds() - m_startTime);
    sample.position = cam.getPosition();
    sample.direction = cam.getViewDirection();
    sample.up = cam.getUpVector();
    m_flight->append(sample);
}

void FlightRecorderWidget::startRecording()
{
    m_statusLabel->setText(tr("Nehme auf..."));
    // The lines of the flight that is about to be replaced go.
    m_line->setChecked(false);
    m_startTime = engineSeconds();
    m_flight->clear();
    // The signal refuses a second, equal hook: recording again only
    // restarts the clock and the flight.
    if (m_engineWidget) {
        m_engineWidget->cameraUpdated.connect(this, &FlightRecorderWidget::saveCameraPosition);
        m_recording = true;
    }
}

void FlightRecorderWidget::stopRecording()
{
    m_statusLabel->setText(tr("Aufnahme gestoppt"));
    if (m_engineWidget)
        m_engineWidget->cameraUpdated.disconnect(this, &FlightRecorderWidget::saveCameraPosition);
    m_recording = false;
}

void FlightRecorderWidget::playFlight()
{
    // One replay at a time: a second flyer would register under the same
    // mode name over the first.
    if (m_playing)
        return;
    QtCamController* camera = controller();
    if (!camera)
        return;
    // An ended flyer whose release is still queued goes now: nothing is
    // inside its update here.
    releaseFlyer();
    m_statusLabel->setText(tr("Aufnahme wird abgespielt"));
    auto* flyer = new CamPathFlyer(m_flight.get());
    m_flyer = flyer;
    connect(flyer, &CamPathFlyer::flightFinished, this, &FlightRecorderWidget::flightFinished);
    connect(flyer, &QObject::destroyed, this, [this] { flyerGone(); });
    m_playing = true;
    camera->pushMode(flyer, camera->currentMode(), nullptr);
    // The controller refused the mode (and deleted it): no replay.
    if (!m_flyer) {
        m_playing = false;
        m_renderReplay = false;
    }
}

void FlightRecorderWidget::stopPlaying()
{
    if (!m_playing)
        return;
    m_statusLabel->setText(tr("Abspielen gestoppt"));
    m_playing = false;
    VideoRenderer& renderer = VideoRenderer::instance();
    if (m_renderReplay && renderer.isRendering())
        renderer.stopRendering();
    m_renderReplay = false;
    QtCamController* camera = controller();
    if (camera && m_flyer && camera->currentMode() == m_flyer.data())
        camera->finishMode(true);
}

void FlightRecorderWidget::flightFinished()
{
    // Called from inside the flyer's per-frame update: the video stops now,
    // so that no frame past the flight's end is rendered, but the flyer is
    // handed back once its update has returned.
    m_playing = false;
    VideoRenderer& renderer = VideoRenderer::instance();
    const bool rendering = renderer.isRendering();
    if (rendering)
        renderer.stopRendering();
    const bool rendered = rendering || m_renderReplay;
    m_renderReplay = false;
    m_statusLabel->setText(rendered ? tr("Rendering beendet") : tr("Wiedergabe beendet"));
    if (!m_releasePending) {
        m_releasePending = true;
        QMetaObject::invokeMethod(this, [this] { releaseFlyer(); }, Qt::QueuedConnection);
    }
}

void FlightRecorderWidget::releaseFlyer()
{
    m_releasePending = false;
    CamPathFlyer* flyer = m_flyer.data();
    if (!flyer || m_playing)
        return;
    QObject::disconnect(flyer, nullptr, this, nullptr);
    m_flyer = nullptr;
    QtCamController* camera = controller();
    if (camera && camera->currentMode() == flyer)
        camera->finishMode(false);
    else if (camera && camera->findMode(flyer->name()) == flyer)
        camera->removeMode(flyer->name());
}

void FlightRecorderWidget::flyerGone()
{
    // The controller ended the replay (input on a device, another mode).
    if (!m_playing)
        return;
    m_playing = false;
    VideoRenderer& renderer = VideoRenderer::instance();
    if (m_renderReplay && renderer.isRendering())
        renderer.stopRendering();
    m_renderReplay = false;
    m_statusLabel->setText(tr("Abspielen gestoppt"));
}

void FlightRecorderWidget::executeMenuFunction(gui::MenuFunction function)
{
    if (function == gui::MF_PLAY_FLIGHT)
        playFlight();
}

void FlightRecorderWidget::updateStatus(unsigned frameNumber, float frameTime)
{
    m_renderStatusLabel->setText(
        tr("Rendere Bild: %1 Zeit: %2").arg(frameNumber).arg(static_cast<double>(frameTime), 0, 'g', 6));
}

void FlightRecorderWidget::render()
{
    if (m_flight->empty() || m_playing)
        return;
    const double seconds = m_flight->at(m_flight->count() - 1).t;
    if (!RenderDialog::execDialog(this, seconds, false))
        return;
    // The dialog's loop may have started a replay or taken the view away.
    if (m_playing || !m_engineWidget || m_flight->empty())
        return;
    VideoRenderer& renderer = VideoRenderer::instance();
    renderer.setEngineWidget(m_engineWidget.data());
    if (!renderer.startRendering()) {
        showProblem(renderer.lastError());
        return;
    }
    m_renderReplay = true;
    playFlight();
    if (!m_playing && renderer.isRendering())
        renderer.stopRendering();
}

void FlightRecorderWidget::saveFlight()
{
    if (m_flight->empty())
        return;
    const QString filter = tr("Aufgezeichneter Flugpfad (*.path)");
    const QString path = chooseFile(FileDialogKind::Save, this, tr("Flugpfad speichern"), filter);
    if (path.isEmpty())
        return;

    // Written, read back and written again, as the file will hold it; the
    // file itself is replaced only by a complete second write.
    std::ostringstream first;
    first.precision(12);
    if (!::saveFlight(*m_flight, first, kSaveInterval)) {
        showProblem(tr("Der Flugpfad \"%1\" wurde nicht geschrieben: die Aufnahme ergibt keinen Flugpfad "
                       "(sie braucht Bilder über mindestens 0,04 Sekunden).")
                        .arg(path));
        return;
    }
    RecordedFlight reread;
    std::istringstream back(first.str());
    std::string reason;
    std::ostringstream second;
    second.precision(12);
    if (!::loadFlight(reread, back, &reason) || !::saveFlight(reread, second, kSaveInterval)) {
        showProblem(tr("Der Flugpfad \"%1\" wurde nicht geschrieben: %2")
                        .arg(path, QString::fromStdString(reason.empty() ? "the written flight does not read back" : reason)));
        return;
    }
    const std::string text = second.str();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)
        || out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !out.commit()) {
        showProblem(tr("Der Flugpfad \"%1\" kann nicht geschrieben werden: %2").arg(path, out.errorString()));
        return;
    }
    logging::message(logging::Important) << "FlightRecorderWidget: " << m_flight->count() << " samples saved into "
                                         << path.toStdString();
}

void FlightRecorderWidget::openFlight()
{
    const QString filter = tr("Aufgezeichneter Flugpfad (*.path)");
    const QString path = chooseFile(FileDialogKind::Open, this, tr("Flugpfad öffnen"), filter);
    if (path.isEmpty())
        return;
    std::ifstream in(QFile::encodeName(path).constData());
    if (!in) {
        showProblem(tr("Der Flugpfad \"%1\" kann nicht geöffnet werden.").arg(path));
        return;
    }
    // The reader keeps the flight as it was when it refuses the file.
    std::string reason;
    if (!::loadFlight(*m_flight, in, &reason)) {
        showProblem(tr("Der Flugpfad \"%1\" kann nicht gelesen werden: %2").arg(path, QString::fromStdString(reason)));
        return;
    }
    // A replay under way keeps the key sequences it was built with.
}

void FlightRecorderWidget::showProblem(const QString& text)
{
    logging::error() << "FlightRecorderWidget: " << text.toStdString();
    QMessageBox box(QMessageBox::Warning, tr("Flugpfade"), text, QMessageBox::Ok, this);
    runDialog(box);
}

void FlightRecorderWidget::showFlightAsLine(bool shown)
{
    if (!shown) {
        if (m_pathLayer)
            m_pathLayer->clear();
    } else if (!m_engineWidget || !m_engineWidget->shapeRenderer()) {
        showProblem(tr("Die Ansicht kann keine Linien zeigen."));
    } else {
        if (!m_pathLayer)
            m_pathLayer = std::make_unique<CameraPathLayer>(m_engineWidget->shapeRenderer());
        if (!m_pathLayer->isValid() || !m_pathLayer->showFlight(*m_flight, m_engineWidget->getDatum())) {
            const QSignalBlocker quiet(m_line);
            m_line->setChecked(false);
            if (m_pathLayer->isValid())
                m_statusLabel->setText(tr("Kein Flug aufgenommen"));
            else
                showProblem(tr("Die Ansicht kann keine Linien zeigen."));
        } else {
            showWholeFlight();
        }
    }
    if (m_engineWidget)
        m_engineWidget->update();
}

void FlightRecorderWidget::showWholeFlight()
{
    // The camera ends a recording on its own path, looking away from what
    // it flew: the lines would lie behind and under it. The view goes to
    // where the whole flight is seen, the lines in front and below.
    if (!m_engineWidget || !m_flight || m_flight->count() < 2)
        return;
    const Datum datum = m_engineWidget->getDatum();
    Vector3d low(1e300, 1e300, 1e300), high(-1e300, -1e300, -1e300);
    for (std::size_t i = 0; i < m_flight->count(); ++i) {
        const FlightSample& sample = m_flight->at(i);
        for (const Vector3d& p : { sample.position, sample.position + sample.direction * 100.0 }) {
            low = Vector3d(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3d(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
    }
    double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    if (!datum.cartesianToGeodetic((low + high) * 0.5, latitude, longitude, altitude) || !std::isfinite(latitude)
        || !std::isfinite(longitude))
        return;
    double ground = 0.0;
    if (HeightQuery* heights = m_engineWidget->heightQuery()) {
        const float h = heights->getHeight(float(latitude), float(longitude));
        ground = std::isfinite(h) ? double(h) : 0.0;
    }
    // The view looks at the ground below the flight's middle from three
    // times the flight's size and three times its height over the ground
    // away, a quarter of that distance above the flight: the lines are seen
    // from above, between the view's centre and its upper edge.
    const double above = std::max(0.0, altitude - ground);
    const double distance = std::max({ 1000.0, 3.0 * (high - low).length(), 3.0 * above });
    m_engineWidget->flyTo(GeodCoordd(latitude, longitude), above + distance / 4.0, distance);
}
