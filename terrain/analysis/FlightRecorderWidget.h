#pragma once
// The explorer panel "Flugpfade": records the camera of the 3-D view frame by
// frame, replays the recording as a temporary navigation mode
// ("CAM_PATH_FLIGHT"), saves it to and opens it from a recorded-flight file
// ("*.path") and hands it to the video renderer.
//
//   auto* recorder = new FlightRecorderWidget(window, engineWidget);
//   explorerTabs->addTab(recorder, QString());
//
// Recording and playing are independent. Recording hooks the panel onto the
// view's per-frame camera signal and appends one sample per drawn frame,
// timed on the engine's clock from the start of the recording; pressing
// record again restarts the clock and clears the flight. A replay pushes a
// CamPathFlyer over the panel's flight; a request to play or render while a
// replay runs is ignored, so that one flyer runs at a time. The flyer tells
// of its end from inside its own per-frame update: the panel then stops a
// running video at once but hands the flyer back to the controller only
// after that update has returned.
//
// Files go through the program's file-dialog hook. A file that cannot be
// opened, read or written is named in a message and the panel's flight stays
// as it was; saving writes, reads back and writes again (the second write is
// what the file holds), into the file only once all three succeeded.
//
// GUI thread only.

#include <QPointer>
#include <QWidget>

#include <memory>

class Camera;
class CameraPathLayer;
class CamPathFlyer;
class QLabel;
class QPushButton;
class QtCamController;
class RecordedFlight;
class EngineView;

namespace gui {
enum MenuFunction : int;
}

class FlightRecorderWidget : public QWidget {
    Q_OBJECT
public:
    // engineWidget: not owned; the panel lets go of it when it is gone.
    FlightRecorderWidget(QWidget* parent, EngineView* engineWidget);
    ~FlightRecorderWidget() override;

    const RecordedFlight& flight() const { return *m_flight; }
    bool isRecording() const { return m_recording; }
    bool isPlaying() const { return m_playing; }
    // The running replay's flyer; null when none is registered.
    CamPathFlyer* flyer() const;
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* renderStatusLabel() const { return m_renderStatusLabel; }
    QPushButton* playButton() const { return m_play; }
    QPushButton* recordButton() const { return m_record; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* renderButton() const { return m_render; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* saveButton() const { return m_save; }
    // "Als Linie": shows the flight as lines in the view (checked) or
    // takes them away.
    QPushButton* lineButton() const { return m_line; }
    // The lines' layer; null until "Als Linie" is first pressed.
    CameraPathLayer* pathLayer() const { return m_pathLayer.get(); }

public Q_SLOTS:
    // The per-frame hook while recording.
    void saveCameraPosition(const Camera& cam);
    void flightFinished();
    void startRecording();
    void stopRecording();
    void stopPlaying();
    void playFlight();
    void executeMenuFunction(gui::MenuFunction function);
    void updateStatus(unsigned frameNumber, float frameTime);
    void render();
    void saveFlight();
    void openFlight();
    void showFlightAsLine(bool shown);

private:
    // Flies the view to where the whole recorded flight is seen.
    void showWholeFlight();
    QtCamController* controller() const;
    // The engine clock in seconds.
    static double engineSeconds();
    // Hands a flyer that has ended back to the controller (which deletes
    // it); nothing when it is gone already.
    void releaseFlyer();
    // The flyer went without the panel ending it (input or a mode switch
    // ended the replay).
    void flyerGone();
    void showProblem(const QString& text);

    QPointer<EngineView> m_engineWidget;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_renderStatusLabel = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_record = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_render = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_line = nullptr;
    std::unique_ptr<RecordedFlight> m_flight;
    std::unique_ptr<CameraPathLayer> m_pathLayer;
    double m_startTime = 0.0;
    bool m_recording = false;
    bool m_playing = false;
    // The replay was started by an accepted render dialog.
    bool m_renderReplay = false;
    QPointer<CamPathFlyer> m_flyer;
    // A release of the ended flyer is queued.
    bool m_releasePending = false;
};
