#pragma once
// The small tool window that turns the camera into place before a
// high-resolution screenshot: "Anwenden" turns the view by the yaw angle
// about the vertical through the terrain point at the view's centre (again
// at every press) and, when asked, tilts it back to level (90 degrees)
// about the same point; "Screenshot" asks for the high-resolution
// screenshot and leaves the dialog open; "Schließen" closes and destroys it.
//
//   auto* dialog = new CameraManipulatorDialog(&view, controller,
//       std::make_unique<CameraPosition>(*view.getCamera(), view.getDatum()));
//   connect(dialog, &CameraManipulatorDialog::createScreenshotRequested,
//       &view, &TerrainEngineWidget::hiResScreenshot);
//   dialog->show();
//
// The dialog does not change the controller's navigation mode. GUI thread
// only.

#include "terrain/base/OkCancelDialog.h"

#include <QPointer>

#include <memory>

class CameraPosition;
class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QtCamController;

class CameraManipulatorDialog : public OkCancelDialog {
    Q_OBJECT
public:
    // The controller is not owned (it may go first); the camera position is.
    CameraManipulatorDialog(QWidget* parent, QtCamController* controller, std::unique_ptr<CameraPosition> position);
    ~CameraManipulatorDialog() override;

    QDoubleSpinBox* yawBox() const { return m_yawBox; }
    QCheckBox* pitchResetBox() const { return m_pitchResetBox; }
    QPushButton* screenshotButton() const { return m_screenshotButton; }
    CameraPosition* cameraPosition() const { return m_position.get(); }

Q_SIGNALS:
    void createScreenshotRequested();

public Q_SLOTS:
    void apply();

protected:
    void connectButtons() override;

private:
    QPointer<QtCamController> m_controller;
    std::unique_ptr<CameraPosition> m_position;
    QCheckBox* m_pitchResetBox = nullptr;
    QDoubleSpinBox* m_yawBox = nullptr;
    QPushButton* m_screenshotButton = nullptr;
};
