#pragma once
// Asks how a camera flight is rendered into pictures: the video size, the
// frame rate, the kind of output (JPEG or PNG frames, AVI, MPEG), the frame
// folder, the picture quality, the frames' numbering, shapes-only frames
// and the part of the flight, in seconds or frames; it estimates the data.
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

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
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

    // The flight's length: the range allows 0 to its whole seconds (or
    // frames) and selects all of it.
    void setDuration(double seconds);
    double duration() const { return m_duration; }
    void setFramePath(const QString& path);
    QString framePath() const { return m_framePath; }
    // The estimate of the whole flight's data in bytes, before the format's
    // compression.
    double neededBytes() const;

public Q_SLOTS:
    void changePath();
    void updateSettings();
    // The range fields' limits for the current unit.
    void updateSequenceRange();
    // The unit changed (0 seconds, 1 frames): the range is converted.
    void videoSequenceInputTimeChanged(int index);
    // A start after the end sends the focus back to the start.
    void rangeInputFinished();
    void fullScreenToggled(bool checked);
    void calculateNeededSpace();

private:
    // The range field's value in frames.
    int framesOf(int value) const;
    // Removes the files of the frame folder once the user agreed (a file
    // that stays is named in a message); subfolders stay.
    void clearFrameFolder(const QString& folder);

    double m_duration = 0.0;
    QString m_framePath;
    QSpinBox* m_widthBox = nullptr;
    QSpinBox* m_heightBox = nullptr;
    QCheckBox* m_fullScreenBox = nullptr;
    QSpinBox* m_frameRateBox = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLabel* m_pathLabel = nullptr;
    QSpinBox* m_qualityBox = nullptr;
    QCheckBox* m_clearFolderBox = nullptr;
    QCheckBox* m_zeroNumberingBox = nullptr;
    QCheckBox* m_shapesOnlyBox = nullptr;
    QDoubleSpinBox* m_opacityBox = nullptr;
    QLabel* m_neededSpaceLabel = nullptr;
    QGroupBox* m_rangeGroup = nullptr;
    QSpinBox* m_fromBox = nullptr;
    QSpinBox* m_toBox = nullptr;
    QComboBox* m_unitBox = nullptr;
};
