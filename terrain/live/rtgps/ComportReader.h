#pragma once
// Reads a GPS source (ComPortDataAccess.h) on a thread of its own and hands
// every non-empty chunk of text to a receiver on the GUI thread:
//
//   std::unique_ptr<ComportReader> reader(createComportReader("/dev/ttyUSB0"));
//   if (reader->open(4800, true) == 0) {          // a check only
//       reader->open(4800, false);
//       reader->setReceiver(&manager);             // a ComDataReceiver
//       reader->start();
//   }
//   ...
//   reader->stop(); reader->wait();                // may be opened and started again
//
// The source is a replay of the file "COMPORT_FILE" names, or the serial
// port when that key is empty.
//
// Threads: the GUI thread (the one that made the reader) calls open,
// setReceiver, start, stop and wait; the reader thread alone reads. Text
// crosses over only through the reader's handover (foundation/
// ThreadHandover.h), delivered in order on the GUI thread; chunks that
// arrive while no receiver is set are dropped. deliverRead() hands over at
// once what a stopped reader read.
// stop() sets an atomic flag and wakes a waiting read at once, so wait()
// returns promptly.

#include "foundation/ThreadHandover.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

namespace rtgps {

class ComPortDataAccess;

class ComDataReceiver {
public:
    virtual ~ComDataReceiver() = default;
    // A chunk of text from the source, on the GUI thread.
    virtual void receiveData(const std::string& text) = 0;
};

class ComportReader {
public:
    // Takes the source.
    ComportReader(const std::string& portName, ComPortDataAccess* source);
    virtual ~ComportReader();
    ComportReader(const ComportReader&) = delete;
    ComportReader& operator=(const ComportReader&) = delete;

    virtual void setReceiver(ComDataReceiver* receiver) = 0;
    // The source's open() for the reader's port name (ComPortDataAccess.h).
    virtual int open(int baudRate, bool testOnly) = 0;
    virtual void stop() = 0;
    virtual void start() = 0;
    virtual void wait() = 0;
    // After wait(): the chunks read before the stop go to the receiver now
    // (GUI thread). Does nothing here.
    virtual void deliverRead() { }

    const std::string& portName() const { return m_portName; }
    ComPortDataAccess* source() const { return m_source.get(); }
    bool stopRequested() const { return m_stop; }

protected:
    std::unique_ptr<ComPortDataAccess> m_source;
    ComDataReceiver* m_receiver = nullptr;
    std::string m_portName;
    std::atomic<bool> m_stop { false };
};

class ComportReaderQt : public QObject, public ComportReader {
    Q_OBJECT
public:
    ComportReaderQt(const std::string& portName, ComPortDataAccess* source);
    // Stops and waits for the thread first.
    ~ComportReaderQt() override;

    void setReceiver(ComDataReceiver* receiver) override { m_receiver = receiver; }
    int open(int baudRate, bool testOnly) override;
    void stop() override;
    void start() override;
    void wait() override;
    bool isRunning() const;
    void deliverRead() override;

private:
    class Worker;
    // The body of the reader thread.
    void run();
    // On the GUI thread: the chunk to the receiver set then.
    void deliver(const std::string& text);

    std::unique_ptr<Worker> m_worker;
    ThreadHandover m_handover;
};

// A reader for the port name over the source "COMPORT_FILE" chooses; owned
// by the caller.
ComportReader* createComportReader(const std::string& portName);

} // namespace rtgps
