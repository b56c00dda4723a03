#pragma once
// Asks how a camera flight is rendered into pictures: the video size, the
// frame rate, the kind of output (JPEG or PNG frames, AVI, MPEG), the frame
// folder, the picture quality and the part of the flight, in seconds.
// Accepting hands everything to the process-wide VideoRenderer; the caller
// then starts the renderer and the flight.
//
//   if (RenderDialog::execDialog(&view, mode->pathLength(), true)) {
//       VideoRenderer::instance().startRendering();
//       ... start the flight
//   }
//
// One dialog serves the whole run (made at the first call with that call's
// parent, made anew when that parent is gone), so its entries are kept
// between renderings. GUI thread only.

#include "terrain/base/OkCancelDialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

class RenderDialog : public OkCancelDialog {
    Q_OBJECT
public:
    // Shows the dialog modally for a flight of that many seconds; true when
    // it was accepted (the renderer then holds the entries). pathFlight
    // says whether the flight follows a path (the engine widget) or is a
    // recorded one; both are asked for alike.
    static bool execDialog(QWidget* parent, double seconds, bool pathFlight);
    // The run's dialog, null before the first execDialog.
    static RenderDialog* current();

    explicit RenderDialog(QWidget* parent = nullptr);

    // The flight's length: the range allows 0 to its whole seconds and
    // selects all of it.
    void setDuration(double seconds);
    double duration() const { return m_duration; }
    void setFramePath(const QString& path);
    QString framePath() const { return m_framePath; }

public Q_SLOTS:
    void changePath();
    void updateSettings();

private:
    double m_duration = 0.0;
    QString m_framePath;
    QSpinBox* m_widthBox = nullptr;
    QSpinBox* m_heightBox = nullptr;
    QSpinBox* m_frameRateBox = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLabel* m_pathLabel = nullptr;
    QSpinBox* m_qualityBox = nullptr;
    QGroupBox* m_rangeGroup = nullptr;
    QSpinBox* m_fromBox = nullptr;
    QSpinBox* m_toBox = nullptr;
};
