/*
 * Runs the blocking reads of a GPS source on a worker thread and passes their text to a receiver
 * through m_handover. start() makes a worker that loops in run() until m_stop is set and then
 * closes the source; stop() only asks for that end, and wait() joins the worker and releases it.
 */
#include "terrain/live/rtgps/ComportReader.h"

#include "terrain/live/rtgps/ComPortDataAccessSerial.h"
#include "terrain/live/rtgps/FileBasedComPortAccess.h"
#include "terrain/live/rtgps/RtgpsKeys.h"

#include "foundation/Thread.h"

namespace rtgps {

ComportReader::ComportReader(const std::string& portName, ComPortDataAccess* source)
    : m_source(source)
    , m_portName(portName)
{
}

ComportReader::~ComportReader() = default;

class ComportReaderQt::Worker : public Thread {
public:
    explicit Worker(ComportReaderQt* reader) : m_reader(reader) { }
    ~Worker() override { join(); }
    void requestStop() override { m_reader->stop(); }
    std::atomic<bool> ended { false };

protected:
    void run() override { m_reader->run(); }
    void afterRun() override { ended = true; }

private:
    ComportReaderQt* m_reader;
};

ComportReaderQt::ComportReaderQt(const std::string& portName, ComPortDataAccess* source)
    : ComportReader(portName, source)
{
}

ComportReaderQt::~ComportReaderQt()
{
    // The worker uses this reader through a bare pointer, so it has to be joined before the
    // members go.
    if (m_worker) {
        stop();
        wait();
    }
}

int ComportReaderQt::open(int baudRate, bool testOnly)
{
    if (!m_source)
        return ComPortDataAccess::OtherFailure;
    return m_source->open(m_portName, baudRate, testOnly);
}

void ComportReaderQt::stop()
{
    // The flag comes before the cancel: the read that is woken returns to the loop in run(), which
    // would start another read if m_stop were still false.
    m_stop = true;
    if (m_source)
        m_source->cancelRead();
}

void ComportReaderQt::start()
{
    if (isRunning())
        return;
    // After stop() without wait() the ended worker is still held; it is joined here before m_stop
    // is cleared for the next one.
    wait();
    m_stop = false;
    m_worker = std::make_unique<Worker>(this);
    m_worker->start();
}

void ComportReaderQt::wait()
{
    if (m_worker) {
        m_worker->join();
        m_worker.reset();
    }
}

bool ComportReaderQt::isRunning() const
{
    return m_worker && !m_worker->ended;
}

void ComportReaderQt::run()
{
    while (!m_stop) {
        const std::string text = m_source ? m_source->read() : std::string();
        if (!text.empty())
            m_handover.post([this, text] { deliver(text); });
    }
    if (m_source)
        m_source->close();
    m_stop = false;
}

void ComportReaderQt::deliver(const std::string& text)
{
    if (m_receiver)
        m_receiver->receiveData(text);
}

void ComportReaderQt::deliverRead() { m_handover.runPosted(); }

ComportReader* createComportReader(const std::string& portName)
{
    const std::string file = keys::comportFile.get();
    ComPortDataAccess* source = nullptr;
    if (!file.empty())
        source = new FileBasedComPortAccess(file);
    else
        source = new ComPortDataAccessSerial;
    return new ComportReaderQt(portName, source);
}

} // namespace rtgps
