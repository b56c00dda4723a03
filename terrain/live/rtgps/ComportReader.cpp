#include "terrain/live/rtgps/ComportReader.h"

#include "terrain/live/rtgps/ComPortDataAccessSerial.h"
#include "terrain/live/rtgps/FileBasedComPortAccess.h"
#include "terrain/live/rtgps/RtgpsKeys.h"

#include "foundation/Thread.h"

#include <QCoreApplication>

namespace rtgps {

QEvent::Type IODataEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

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
    // Registered here, on the GUI thread, before any event is posted.
    IODataEvent::eventType();
}

ComportReaderQt::~ComportReaderQt()
{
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
    m_stop = true;
    if (m_source)
        m_source->cancelRead();
}

void ComportReaderQt::start()
{
    if (isRunning())
        return;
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
            postText(text);
    }
    if (m_source)
        m_source->close();
    m_stop = false;
}

__attribute__((noinline)) void ComportReaderQt::postText(const std::string& text)
{
    QCoreApplication::postEvent(this, new IODataEvent(text));
}

bool ComportReaderQt::event(QEvent* event)
{
    if (event->type() == IODataEvent::eventType()) {
        if (m_receiver)
            m_receiver->receiveData(static_cast<IODataEvent*>(event)->text());
        return true;
    }
    return QObject::event(event);
}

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
