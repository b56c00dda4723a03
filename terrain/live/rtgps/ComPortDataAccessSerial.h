#pragma once
// A GPS receiver on a serial port, over QSerialPort. The port is opened by
// its name, read-only and exclusively (QSerialPort's lock); of its line
// settings only the baud rate is changed: byte size, parity, stop bits and
// flow control are read from the device first and kept. A read returns at
// most 255 bytes and ends 50 ms after the last byte once data began, or
// 2600 ms after it started (50 ms + 10 ms per requested byte), or at once
// when cancelRead() is called (then empty). The text ends at the first zero
// byte of the data.
//
// open() checks the port on the calling thread (the GUI thread) and, with
// testOnly, leaves it closed; otherwise the reading thread opens it again
// on its first read(), so that the port object lives on the thread that
// reads it. When that fails, or the device goes away, reads return empty
// after their full time (or at once when cancelled) until the reader stops.

#include "terrain/live/rtgps/ComPortDataAccess.h"

#include <atomic>
#include <memory>

class QSerialPort;

namespace rtgps {

class ComPortDataAccessSerial : public ComPortDataAccess {
public:
    static constexpr int kMaxReadBytes = 255;
    static constexpr int kIntervalTimeoutMs = 50;
    static constexpr int kTotalTimeoutPerByteMs = 10;
    static constexpr int kTotalTimeoutConstantMs = 50;

    ComPortDataAccessSerial();
    ~ComPortDataAccessSerial() override;

    int open(const std::string& portName, int baudRate, bool testOnly) override;
    void cancelRead() override;
    std::string read() override;
    void close() override;

    bool isOpen() const { return m_open; }
    // Whether the reading thread holds the port now (bytes that come
    // before are taken with the device's previous settings).
    bool isReading() const { return m_reading; }
    // How many reads cancelRead() has ended (rather than data or their time).
    int cancelledReads() const { return m_cancelledReads; }

private:
    // Opens m_port with the remembered name and settings; a result of open().
    int openPort(std::unique_ptr<QSerialPort>& port);
    // Waits up to ms for cancelRead(); true when cancelled.
    bool waitForCancel(int ms);
    void drainCancel();

    std::atomic<bool> m_open { false };
    std::atomic<bool> m_reading { false };
    std::atomic<int> m_cancelledReads { 0 };
    std::string m_portName;
    int m_baudRate = 0;
    // The device's own settings, as QSerialPort's enumerations.
    int m_dataBits = 8, m_parity = 0, m_stopBits = 1, m_flowControl = 0;
    std::unique_ptr<QSerialPort> m_port;
    int m_cancelFd = -1;
};

} // namespace rtgps
