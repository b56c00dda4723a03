#pragma once
// Connects a GPS recording to a receiver: the user chooses the serial port
// (the system's ports, the one the recording used last first; a device
// path may also be typed) and the baud rate, and "Starte Aufnahme" checks
// the port, opens it for reading, starts the recording and waits until the
// receiver sends something. A port that is missing, cannot be set up, is
// in use, or sends nothing is told in a message box and the dialog stays
// open for another try (a silent port is disconnected again). With
// "COMPORT_FILE" set the replay file is read whatever port is chosen.
//
//   rtgps::RtgpsConnectDialog dialog(nullptr, recording);
//   runDialog(dialog);          // accepted: the recording runs
//
// GUI thread only.

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace rtgps {

class RtGpsRecordGeoObject;

class RtgpsConnectDialog : public QDialog {
    Q_OBJECT
public:
    // How long a started recording is given for its first data (ms).
    static constexpr int kDefaultDataWaitMs = 5000;

    RtgpsConnectDialog(QWidget* parent, RtGpsRecordGeoObject* recording);
    ~RtgpsConnectDialog() override;

    // The ports offered: the remembered one (when there is one) first,
    // then the system's serial ports by their device paths.
    static QStringList portNames(const std::string& remembered);
    // The baud rates offered, in order.
    static QStringList baudRates();

    QComboBox* portBox() const { return m_portBox; }
    QComboBox* baudBox() const { return m_baudBox; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* statusLabel() const { return m_status; }

    void setDataWait(int ms) { m_dataWaitMs = ms; }
    // The message a result of the connection gives (1 to 3; 4: no data).
    static QString resultText(int result);
    static QString errorTitle();
    // The result that came with "no data": 4.
    static constexpr int kNoData = 4;

public Q_SLOTS:
    void connectGPS();
    // While the first data is awaited, ends the wait and disconnects.
    void reject() override;

private:
    // Waits for the first chunk; false when none came in time or the wait
    // was cancelled.
    bool waitForData();
    void showError(int result);

    QComboBox* m_portBox;
    QComboBox* m_baudBox;
    QPushButton* m_startButton;
    QPushButton* m_cancelButton;
    QLabel* m_status;
    RtGpsRecordGeoObject* m_recording;
    int m_dataWaitMs = kDefaultDataWaitMs;
    bool m_waiting = false;
    bool m_waitCancelled = false;
};

} // namespace rtgps
