#pragma once
// Where the GPS text comes from: a serial port (ComPortDataAccessSerial.h)
// or a recorded NMEA file replayed line by line (FileBasedComPortAccess.h).
//
// open() answers 0 ready, 1 the port or file is not there or cannot be
// read, 2 the port's settings or timeouts cannot be applied, 3 any other
// failure (the port is in use by another program). With testOnly the
// source is closed again at once: only the check remains.
//
// Threads: open() and cancelRead() are called from the GUI thread, read()
// and close() from the reader thread while it runs (close() also from the
// GUI thread while it does not). cancelRead() may come at any time and
// ends a waiting read at once.

#include <string>

namespace rtgps {

class ComPortDataAccess {
public:
    enum Result { Opened = 0, NotFound = 1, SettingsFailed = 2, OtherFailure = 3 };

    virtual ~ComPortDataAccess() = default;
    virtual int open(const std::string& portName, int baudRate, bool testOnly) = 0;
    virtual void cancelRead() = 0;
    // A chunk of received text; empty when nothing came.
    virtual std::string read() = 0;
    virtual void close() = 0;
};

} // namespace rtgps
