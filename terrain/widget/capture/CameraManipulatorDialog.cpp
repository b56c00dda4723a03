/*
 * Turns the camera about the terrain point at the centre of the view, before a picture is taken.
 * The constructor builds the controls and relabels the base dialog's two buttons. connectButtons
 * ties the first of them to apply, which reads the boxes, changes the owned camera position and
 * asks the controller for a redraw. Taking the screenshot is left to whoever listens to
 * createScreenshotRequested.
 */
#include "terrain/widget/capture/CameraManipulatorDialog.h"

#include "foundation/Log.h"
#include "terrain/navigation/CameraPosition.h"
#include "terrain/navigation/QtCamController.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CameraManipulatorDialog::CameraManipulatorDialog(
    QWidget* parent, QtCamController* controller, std::unique_ptr<CameraPosition> position)
    : OkCancelDialog(parent)
    , m_controller(controller)
    , m_position(std::move(position))
{
    setObjectName(QStringLiteral("CameraManipulatorDialog"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Closing destroys the dialog, so it must be created with new, and plain pointers to it dangle
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, true);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_pitchResetBox = new QCheckBox(this);
    m_pitchResetBox->setObjectName(QStringLiteral("pitch_reset"));
    m_yawBox = new QDoubleSpinBox(this);
    m_yawBox->setObjectName(QStringLiteral("yaw_rotation"));
    // A new spin box runs from 0 to 99.99; without this neither negative angles nor a full turn
    // could be entered.
    m_yawBox->setRange(-360.0, 360.0);
    grid->addWidget(new QLabel(tr("Pitch zurücksetzen"), this), 0, 0);
    grid->addWidget(m_pitchResetBox, 0, 1);
    grid->addWidget(new QLabel(tr("Yaw Rotation:"), this), 1, 0);
    grid->addWidget(m_yawBox, 1, 1);
    layout->addLayout(grid);
    layout->addStretch(0);
    setContentWidget(layout);

    m_screenshotButton = new QPushButton(tr("Screenshot"), this);
    m_screenshotButton->setObjectName(QStringLiteral("screenshotButton"));
    m_buttonRow->insertWidget(m_buttonRow->indexOf(m_okButton), m_screenshotButton);
    m_okButton->setText(tr("Anwenden"));
    m_cancelButton->setText(tr("Schließen"));
    connect(m_screenshotButton, &QPushButton::clicked, this, &CameraManipulatorDialog::createScreenshotRequested);
}

// Defaulted here because unique_ptr needs the complete CameraPosition to delete it, and the header
// only forward-declares it.
CameraManipulatorDialog::~CameraManipulatorDialog() = default;

void CameraManipulatorDialog::connectButtons()
{
    // "Anwenden" keeps the dialog open.
    connect(m_okButton, &QPushButton::clicked, this, &CameraManipulatorDialog::apply);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// The yaw is relative: 30 degrees applied twice turns the view by 60. Without a position, or
// without terrain at the centre, the camera stays as it is and only the redraw is requested.
void CameraManipulatorDialog::apply()
{
    if (m_position) {
        const double yaw = m_yawBox->value();
        const bool levelPitch = m_pitchResetBox->isChecked();
        if (yaw != 0.0 || levelPitch) {
            Vector3d pivot;
            if (m_position->screenCentrePoint(pivot)) {
                if (yaw != 0.0)
                    m_position->turnAround(pivot, Angle(yaw, Angle::Degrees));
                if (levelPitch)
                    m_position->tiltAround(pivot, Angle(90.0, Angle::Degrees));
            } else {
                logging::warning(logging::Verbose) << "No valid midpoint to rotate around available.";
            }
        }
    }
    // The QPointer is null once the controller has been destroyed.
    if (m_controller)
        m_controller->requestRedraw();
}
