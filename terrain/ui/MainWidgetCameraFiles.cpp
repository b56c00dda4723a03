// The file menu's camera positions: the current view saved as a KML
// placemark and a view restored from one.

#include "terrain/ui/MainWidget.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/CameraPosition.h"
#include "terrain/navigation/KmlCameraFile.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/widget/EngineView.h"

#include <QDateTime>
#include <QMessageBox>

namespace {

// Both camera commands report their failures here. The box lives on the stack, so runDialog must
// be done with it when it returns.
void showCameraFileProblem(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    runDialog(box);
}

} // namespace

// Ends without a message when there is no view, no camera or no chosen path. The camera is read
// after the file dialog closes, so the file gets the view as it is then.
void MainWidget::saveCurrentCameraPosition()
{
    EngineView* view = m_view;
    if (!view || !view->getCamera())
        return;
    const QString title = tr("Kameraposition speichern...");
    const QString path = chooseFile(FileDialogKind::Save, this, title, tr("KML-Dateien (*.kml)"));
    if (path.isEmpty())
        return;

    auto placemark = std::make_unique<kml::KmlPlacemark>();
    placemark->setName(QDateTime::currentDateTime().toString(Qt::TextDate).toStdString() + "_Cameraposition");
    // The ground point is read from the depth of the last frame.
    view->makeCurrent();
    // makeCurrent has to come first, because the height query passed in here reads from the view's
    // GL context.
    CameraPosition position(*view->getCamera(), view->getDatum(), view->heightQuery());
    if (position.lookAtFor(*placemark, true)) {
        const LookAt& lookAt = placemark->lookAt();
        // Index 0 is latitude and index 1 longitude, the reverse of the order in a KML coordinates
        // element.
        placemark->point[0] = lookAt.latitude;
        placemark->point[1] = lookAt.longitude;
        placemark->point[2] = lookAt.altitude;
    }
    KmlObjectList objects;
    // The list owns the placemark from here and the local pointer is null, so everything must be
    // filled in before this step.
    objects.push_back(std::move(placemark));
    std::string reason;
    if (!saveCameraPositionKml(objects, path.toStdString(), &reason))
        showCameraFileProblem(this, title,
            tr("Die Kameraposition konnte nicht in %1 gespeichert werden: %2")
                .arg(path, QString::fromStdString(reason)));
}

// The view's own camera stays untouched until a placemark has been found and its LookAt accepted;
// each earlier return leaves the current view as it was.
void MainWidget::loadCameraPosition()
{
    EngineView* view = m_view;
    if (!view || !view->getCamera())
        return;
    const QString title = tr("Kameraposition laden...");
    const QString path = chooseFile(FileDialogKind::Open, this, title, tr("KML-Dateien (*.kml)"));
    if (path.isEmpty())
        return;

    KmlObjectList objects;
    std::string reason;
    if (!loadCameraPositionKml(objects, path.toStdString(), &reason)) {
        showCameraFileProblem(this, title,
            tr("Die Kameraposition konnte nicht aus %1 gelesen werden: %2")
                .arg(path, QString::fromStdString(reason)));
        return;
    }
    // Points into objects without owning anything, so it is valid while that list lives. Later
    // placemarks in the file are ignored.
    const kml::KmlPlacemark* first = nullptr;
    for (const auto& object : objects)
        if (object && object->kind() == kml::KmlPlacemark::Kind) {
            // The kind compared just above is what makes this unchecked cast valid.
            first = static_cast<const kml::KmlPlacemark*>(object.get());
            break;
        }
    if (!first)
        return;

    // The LookAt is turned into eye, target and up on a copy of the camera;
    // the current navigation mode then takes that view as its own (its
    // limits apply) and the view is drawn anew.
    Camera scratch(*view->getCamera());
    CameraPosition position(scratch, view->getDatum(), view->heightQuery());
    if (!position.applyLookAt(first->lookAt())) {
        showCameraFileProblem(this, title,
            tr("Die Kameraposition in %1 hat keine gültige Entfernung.").arg(path));
        return;
    }
    const Vector3d eye = position.appliedEye(), target = position.appliedTarget(), up = position.appliedUp();
    // Without a controller there are no navigation limits to respect, so the camera is set
    // directly.
    if (QtCamController* controller = view->camController()) {
        controller->setCameraView(eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z);
        controller->requestRedraw();
    } else {
        view->getCamera()->setLookAt(eye, target, up);
        view->update();
    }
}
