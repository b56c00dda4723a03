/*
 * Takes one reader at a time through check, start and stop, and counts and parses the text it
 * delivers. Text arrives in receiveData while the reader has this manager as its receiver, goes
 * through the parser and reaches the store as tokens. Testing again and destroying the manager
 * both end the old reader through disconnectGPS.
 */
#include "terrain/live/rtgps/RtGPSDataManager.h"

#include "terrain/live/rtgps/ComPortDataAccess.h"
#include "terrain/live/rtgps/GPSTokenStore.h"

#include "foundation/Log.h"

#include <QCoreApplication>

namespace rtgps {

namespace {

RtGPSDataManager::ReaderMaker& installedReaderMaker()
{
    // Built on the first call and empty until setReaderMaker fills it; makeReader then falls back
    // to createComportReader.
    static RtGPSDataManager::ReaderMaker maker;
    return maker;
}

ComportReader* makeReader(const std::string& portName)
{
    const RtGPSDataManager::ReaderMaker& maker = installedReaderMaker();
    return maker ? maker(portName) : createComportReader(portName);
}

} // namespace

RtGPSDataManager::RtGPSDataManager(GPSTokenStore* store)
    : m_store(store)
    , m_parser(store)
{
}

RtGPSDataManager::~RtGPSDataManager()
{
    disconnectGPS();
}

void RtGPSDataManager::setReaderMaker(ReaderMaker maker)
{
    installedReaderMaker() = std::move(maker);
}

void RtGPSDataManager::receiveData(const std::string& text)
{
    ++m_chunks;
    m_bytes += text.size();
    m_parser.parse(text);
}

int RtGPSDataManager::testConnection(const std::string& portName, int baudRate)
{
    disconnectGPS();
    m_reader.reset(makeReader(portName));
    if (!m_reader)
        return ComPortDataAccess::OtherFailure;
    return m_reader->open(baudRate, true);
}

int RtGPSDataManager::startRecording(const std::string& portName, int baudRate)
{
    // A reader tested for the same port is reused and opened again below. The result of a test
    // made here is not looked at, as the open for reading decides.
    if (m_started || !m_reader || m_reader->portName() != portName)
        testConnection(portName, baudRate);
    if (!m_reader)
        return ComPortDataAccess::OtherFailure;
    const int result = m_reader->open(baudRate, false);
    if (result != ComPortDataAccess::Opened) {
        // Nothing would ever arrive from it: no thread is left waiting.
        logging::warning(logging::Normal)
            << "GPS: " << portName << " could not be opened for reading (" << result << ")";
        m_reader.reset();
        return result;
    }
    // The receiver is set before the thread starts, so that text read at once has somewhere to go.
    m_reader->setReceiver(this);
    m_reader->start();
    m_started = true;
    return result;
}

void RtGPSDataManager::disconnectGPS()
{
    if (!m_reader)
        return;
    // The order matters: the thread has to end before its reader is destroyed, and the receiver
    // has to stay set until deliverRead has handed over the rest.
    m_reader->stop();
    m_reader->wait();
    // What was read before the stop is still parsed.
    m_reader->deliverRead();
    m_reader->setReceiver(nullptr);
    m_reader.reset();
    m_started = false;
}

bool RtGPSDataManager::isRecording() const
{
    return m_reader && m_started;
}

} // namespace rtgps
