/*
 * Turns a chosen port and baud rate into a running recording. connectGPS checks the port, starts
 * the reader through the recording's data manager and then stays in waitForData, a nested event
 * loop that ends when the manager's chunk count rises, the time is up or the user cancels.
 * m_waiting and m_waitCancelled link that loop with reject, which during the wait just notes the
 * wish and leaves the closing to connectGPS. When an attempt fails or is cancelled, connectGPS
 * disconnects the reader before it returns.
 */
#include "terrain/live/rtgps/RtgpsConnectDialog.h"

#include "terrain/live/rtgps/ComPortDataAccess.h"
#include "terrain/live/rtgps/RtGpsRecordGeoObject.h"

#include "terrain/base/DialogHooks.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QVBoxLayout>

namespace rtgps {

namespace {

QString connectTr(const char* text)
{
    return QCoreApplication::translate("rtgps::RtgpsConnectDialog", text);
}

} // namespace

RtgpsConnectDialog::RtgpsConnectDialog(QWidget* parent, RtGpsRecordGeoObject* recording)
    : QDialog(parent)
    , m_portBox(new QComboBox(this))
    , m_baudBox(new QComboBox(this))
    , m_startButton(new QPushButton(connectTr("Starte Aufnahme"), this))
    , m_cancelButton(new QPushButton(connectTr("Abbrechen"), this))
    , m_status(new QLabel(this))
    , m_recording(recording)
{
    setObjectName(QStringLiteral("gpsConnectDialog"));
    m_portBox->setObjectName(QStringLiteral("portBox"));
    m_baudBox->setObjectName(QStringLiteral("baudBox"));
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_status->setObjectName(QStringLiteral("statusLabel"));

    const std::string remembered = m_recording ? m_recording->getPortName() : std::string();
    // A device the system does not list (a Bluetooth or virtual port) can
    // be typed in.
    m_portBox->setEditable(true);
    // Without this, Enter in the edit field would add the typed text to the list.
    m_portBox->setInsertPolicy(QComboBox::NoInsert);
    m_portBox->addItems(portNames(remembered));
    // With no port to offer, -1 leaves the field empty for typing.
    m_portBox->setCurrentIndex(m_portBox->count() > 0 ? 0 : -1);
    m_baudBox->setEditable(false);
    m_baudBox->addItems(baudRates());

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(connectTr("COM Port:"), this), 0, 0);
    grid->addWidget(m_portBox, 0, 1);
    grid->addWidget(new QLabel(connectTr("Baudrate:"), this), 1, 0);
    grid->addWidget(m_baudBox, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(10);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    m_status->hide();
    m_startButton->setDefault(true);

    connect(m_cancelButton, &QPushButton::clicked, this, &RtgpsConnectDialog::reject);
    connect(m_startButton, &QPushButton::clicked, this, &RtgpsConnectDialog::connectGPS);

    // The recording's last connection, matched exactly.
    if (m_recording) {
        const int port = m_portBox->findText(QString::fromStdString(remembered), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!remembered.empty() && port >= 0)
            m_portBox->setCurrentIndex(port);
        // Before the first connection the rate is 0; "0" is not in the list, so the box stays on
        // its first entry, 4800.
        const int baud
            = m_baudBox->findText(QString::number(m_recording->getBaudRate()), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (baud >= 0)
            m_baudBox->setCurrentIndex(baud);
    }
}

RtgpsConnectDialog::~RtgpsConnectDialog() = default;

QStringList RtgpsConnectDialog::portNames(const std::string& remembered)
{
    // The remembered port is offered even when the system no longer lists it, and the contains
    // check keeps it from appearing twice: remembered /dev/ttyUSB0 with the system listing
    // /dev/ttyS0 and /dev/ttyUSB0 gives /dev/ttyUSB0, /dev/ttyS0.
    QStringList names;
    if (!remembered.empty())
        names << QString::fromStdString(remembered);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = info.systemLocation();
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QStringList RtgpsConnectDialog::baudRates()
{
    return { QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"), QStringLiteral("19200"),
        QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200") };
}

QString RtgpsConnectDialog::errorTitle()
{
    return connectTr("Fehler beim Verbinden mit dem GPS-Empfänger");
}

QString RtgpsConnectDialog::resultText(int result)
{
    switch (result) {
    case ComPortDataAccess::NotFound:
        return connectTr("Der angegebene Anschluss ist nicht vorhanden oder das Gerät kann nicht geöffnet werden.");
    case ComPortDataAccess::SettingsFailed:
        return connectTr("Die Konfiguration des Empfängers konnte nicht vorgenommen werden.");
    case ComPortDataAccess::OtherFailure:
        return connectTr("Der Anschluss ist vorhanden, kann aber nicht geöffnet werden. Möglicherweise wird er "
                         "gerade von einem anderen Programm verwendet.");
    case kNoData:
        return connectTr("Der Anschluss wurde geöffnet, aber vom GPS-Empfänger kommen keine Daten. Bitte prüfen "
                         "Sie, ob der Empfänger eingeschaltet ist und die Baudrate stimmt.");
    // Opened, and a value without a message of its own, give an empty text.
    default:
        return QString();
    }
}

void RtgpsConnectDialog::showError(int result)
{
    QMessageBox box(QMessageBox::Critical, errorTitle(), resultText(result), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("gpsConnectErrorBox"));
    runDialog(box);
}

void RtgpsConnectDialog::connectGPS()
{
    // The nested loop in waitForData keeps handling events, so this slot could be entered again
    // during the wait; a second attempt would end the reader that the first one is waiting for.
    if (!m_recording || m_waiting)
        return;
    bool numeric = false;
    const int baudRate = m_baudBox->currentText().toInt(&numeric, 10);
    const std::string portName = m_portBox->currentText().trimmed().toStdString();
    RtGPSDataManager& manager = m_recording->dataManager();

    int result = manager.testConnection(portName, numeric ? baudRate : 0);
    if (result == ComPortDataAccess::Opened)
        result = manager.startRecording(portName, baudRate);
    if (result != ComPortDataAccess::Opened) {
        // A failed check leaves its reader in the manager, while a failed start has already
        // released it. Disconnecting covers both, as it does nothing without a reader.
        manager.disconnectGPS();
        showError(result);
        return;
    }
    if (!waitForData()) {
        manager.disconnectGPS();
        // After a cancel no message is shown. reject merely set the flag during the wait, so the
        // dialog is closed here, once the reader is gone; the base version is called directly
        // because nothing is left to cancel.
        if (!m_waitCancelled)
            showError(kNoData);
        else
            QDialog::reject();
        return;
    }
    // Stored after data has arrived, so a failed attempt does not replace the last working
    // connection.
    m_recording->setConnection(portName, baudRate);
    accept();
}

bool RtgpsConnectDialog::waitForData()
{
    RtGPSDataManager& manager = m_recording->dataManager();
    // The count runs for the life of the manager and is not reset between recordings, so the wait
    // compares with its value now: from 120, chunk 121 ends it.
    const std::size_t before = manager.receivedChunks();
    m_waiting = true;
    m_waitCancelled = false;
    m_startButton->setEnabled(false);
    m_portBox->setEnabled(false);
    m_baudBox->setEnabled(false);
    m_status->setText(connectTr("Warte auf Daten des GPS-Empfängers ..."));
    m_status->show();

    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // The three reasons to stop are polled every 20 ms rather than signalled. A cancel or the
    // first chunk is therefore noticed about 20 ms late at most while the loop is running freely,
    // and the default limit of 5000 ms is overrun by about as much.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (manager.receivedChunks() > before || m_waitCancelled || clock.elapsed() >= m_dataWaitMs)
            loop.quit();
    });
    poll.start(20);
    if (manager.receivedChunks() == before)
        loop.exec();
    poll.stop();

    // Cleared before returning, so that reject closes the dialog again and connectGPS accepts
    // another try.
    m_waiting = false;
    m_startButton->setEnabled(true);
    m_portBox->setEnabled(true);
    m_baudBox->setEnabled(true);
    m_status->hide();
    // Judged anew from the count, not from what ended the loop: a chunk that came just as the time
    // ran out still counts, and a cancel wins over data.
    return manager.receivedChunks() > before && !m_waitCancelled;
}

void RtgpsConnectDialog::reject()
{
    // Closing here would finish the dialog while connectGPS is still inside its nested loop. The
    // flag makes the next poll tick quit that loop, and connectGPS then disconnects and closes.
    if (m_waiting) {
        m_waitCancelled = true;
        return;
    }
    QDialog::reject();
}

} // namespace rtgps
