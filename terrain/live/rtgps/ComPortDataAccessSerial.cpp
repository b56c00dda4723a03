/*
 * Reads text from a serial port in chunks that end by size, by silence or by a deadline. open()
 * takes over the device's present line settings, proves with a trial port that it can be opened,
 * and keeps only the settings. The port used for reading is created by the first read(), in the
 * thread that calls it, and again after the device was lost. An eventfd is polled together with
 * the port, so cancelRead() can wake a waiting read() from another thread.
 */
#include "terrain/live/rtgps/ComPortDataAccessSerial.h"

#include "foundation/Log.h"

#include <QEventLoop>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace rtgps {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as waiting without end.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

} // namespace

ComPortDataAccessSerial::ComPortDataAccessSerial()
    : m_cancelFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_cancelFd < 0)
        logging::error() << "GPS: no event for cancelling serial reads (" << errno << ")";
}

ComPortDataAccessSerial::~ComPortDataAccessSerial()
{
    close();
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
}

int ComPortDataAccessSerial::open(const std::string& portName, int baudRate, bool testOnly)
{
    // Cleared first, so that after a failed or test-only open() read() returns empty text at once.
    m_open = false;
    close();
    if (m_cancelFd < 0)
        return OtherFailure;
    // The device's line settings, read without changing anything.
    const int fd = ::open(portName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? NotFound : OtherFailure;
    termios tio {};
    const bool isTerminal = ::tcgetattr(fd, &tio) == 0;
    ::close(fd);
    if (!isTerminal)
        return SettingsFailed;
    // The settings are stored because QSerialPort applies its own values when it opens; without
    // them it would replace the device's line settings with its defaults.
    switch (tio.c_cflag & CSIZE) {
    case CS5: m_dataBits = QSerialPort::Data5; break;
    case CS6: m_dataBits = QSerialPort::Data6; break;
    case CS7: m_dataBits = QSerialPort::Data7; break;
    default: m_dataBits = QSerialPort::Data8; break;
    }
    // CMSPAR is tested before plain parity because it changes what PARODD selects: mark or space
    // instead of odd or even.
    if (!(tio.c_cflag & PARENB))
        m_parity = QSerialPort::NoParity;
#ifdef CMSPAR
    else if (tio.c_cflag & CMSPAR)
        m_parity = (tio.c_cflag & PARODD) ? QSerialPort::MarkParity : QSerialPort::SpaceParity;
#endif
    else
        m_parity = (tio.c_cflag & PARODD) ? QSerialPort::OddParity : QSerialPort::EvenParity;
    m_stopBits = (tio.c_cflag & CSTOPB) ? QSerialPort::TwoStop : QSerialPort::OneStop;
    if (tio.c_cflag & CRTSCTS)
        m_flowControl = QSerialPort::HardwareControl;
    else if (tio.c_iflag & (IXON | IXOFF))
        m_flowControl = QSerialPort::SoftwareControl;
    else
        m_flowControl = QSerialPort::NoFlowControl;
    m_portName = portName;
    m_baudRate = baudRate;

    std::unique_ptr<QSerialPort> check;
    const int result = openPort(check);
    check.reset();
    if (result != Opened)
        return result;
    // A cancel left over from before would otherwise end the first read at once.
    drainCancel();
    if (!testOnly)
        m_open = true;
    return Opened;
}

int ComPortDataAccessSerial::openPort(std::unique_ptr<QSerialPort>& port)
{
    port = std::make_unique<QSerialPort>();
    port->setPortName(QString::fromStdString(m_portName));
    port->setBaudRate(m_baudRate);
    port->setDataBits(QSerialPort::DataBits(m_dataBits));
    port->setParity(QSerialPort::Parity(m_parity));
    port->setStopBits(QSerialPort::StopBits(m_stopBits));
    port->setFlowControl(QSerialPort::FlowControl(m_flowControl));
    if (port->open(QIODevice::ReadOnly))
        return Opened;
    // The error is fetched before reset() destroys the port that holds it.
    const QSerialPort::SerialPortError error = port->error();
    logging::warning(logging::Normal) << "GPS: serial port " << m_portName << ": " << port->errorString().toStdString();
    port.reset();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return NotFound;
    case QSerialPort::UnsupportedOperationError:
        return SettingsFailed;
    default:
        return OtherFailure;
    }
}

void ComPortDataAccessSerial::cancelRead()
{
    if (m_cancelFd >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(m_cancelFd, &one, sizeof one);
    }
}

void ComPortDataAccessSerial::drainCancel()
{
    // Reading an eventfd returns its count and sets it to zero, so three pending cancels go in one
    // read; the next read fails as the descriptor does not block, which ends the loop.
    std::uint64_t count = 0;
    while (m_cancelFd >= 0 && ::read(m_cancelFd, &count, sizeof count) > 0) {
    }
}

bool ComPortDataAccessSerial::waitForCancel(int ms)
{
    pollfd p { m_cancelFd, POLLIN, 0 };
    // A fixed deadline keeps the total wait the same when signals interrupt poll() and it is
    // started again.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int r = ::poll(&p, 1, millisecondsLeft(deadline));
        if (r > 0) {
            drainCancel();
            ++m_cancelledReads;
            return true;
        }
        if (r == 0 || errno != EINTR)
            return false;
    }
}

std::string ComPortDataAccessSerial::read()
{
    if (!m_open || m_cancelFd < 0)
        return std::string();
    const int total = kTotalTimeoutConstantMs + kTotalTimeoutPerByteMs * kMaxReadBytes;
    if (!m_port) {
        // The port object belongs to this thread; its notifications need
        // an event dispatcher here, which a loop object provides (it is
        // never run: the reads below wait themselves).
        { QEventLoop dispatcher; }
        if (openPort(m_port) != Opened) {
            // Waiting out the full read time keeps a caller that reads in a loop from retrying
            // without pause; a cancel ends the wait early.
            waitForCancel(total);
            return std::string();
        }
        m_reading = true;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
    std::string data;
    for (;;) {
        if (!m_port->isOpen()) {
            // The device went away; the next read opens it again.
            m_port.reset();
            m_reading = false;
            if (data.empty())
                waitForCancel(millisecondsLeft(deadline));
            break;
        }
        // Bytes already in the port's buffer are taken before polling, since poll() sees only what
        // is still in the device.
        const qint64 available = m_port->bytesAvailable();
        if (available > 0) {
            const QByteArray bytes = m_port->read(kMaxReadBytes - qint64(data.size()));
            data.append(bytes.constData(), std::size_t(bytes.size()));
            if (data.size() >= std::size_t(kMaxReadBytes))
                break;
            continue;
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            break;
        pollfd p[2] = { { m_port->handle(), POLLIN, 0 }, { m_cancelFd, POLLIN, 0 } };
        // Without data the wait may last until the deadline; once text has come, a silence of
        // kIntervalTimeoutMs ends the chunk.
        const int r = ::poll(p, 2, data.empty() ? left : std::min(left, kIntervalTimeoutMs));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The cancel is looked at before the port, and text gathered so far in this call is
        // dropped.
        if (p[1].revents & POLLIN) {
            drainCancel();
            ++m_cancelledReads;
            return std::string();
        }
        if (r == 0) {
            if (!data.empty())
                break;
            continue;
        }
        if (p[0].revents & POLLIN) {
            // Moves the waiting bytes from the device into the port's buffer, where the next round
            // finds them.
            m_port->waitForReadyRead(0);
            if (m_port->isOpen() && m_port->bytesAvailable() > 0)
                continue;
        }
        // Readable without data, hung up or failed: nothing more will come
        // from this device until it is opened again.
        if (p[0].revents)
            m_port->close();
    }
    // The text ends before the first zero byte; whatever follows it in the chunk is discarded.
    const std::size_t zero = data.find('\0');
    if (zero != std::string::npos)
        data.resize(zero);
    return data;
}

void ComPortDataAccessSerial::close()
{
    // m_open stays as it is, so a later read() opens the port again.
    m_reading = false;
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
}

} // namespace rtgps
