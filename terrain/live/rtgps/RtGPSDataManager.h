#pragma once
// Connects a GPS reader (ComportReader.h) to the sentence parser of one
// recording: the text that arrives goes through the parser into the
// recording's token store.
//
//   RtGPSDataManager manager(&store);
//   if (manager.testConnection("/dev/ttyUSB0", 4800) == 0      // a check only
//       && manager.startRecording("/dev/ttyUSB0", 4800) == 0)  // reads from now on
//       ...
//   manager.disconnectGPS();                                   // stops and joins
//
// States: disconnected (no reader) -> tested (a reader made, the port opened
// for a check and closed again) -> recording (its thread runs) ->
// disconnected. Testing again first ends a running reader. The results are
// those of ComPortDataAccess::open (0 ready, 1 not there, 2 settings, 3 in
// use or any other failure); a failed start leaves no reader behind.
//
// GUI thread only; disconnectGPS and testConnection wait for the reader
// thread to end its current read (a stop wakes a waiting read at once).

#include "terrain/live/rtgps/ComportReader.h"
#include "terrain/live/rtgps/GPSDataParser.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace rtgps {

class GPSTokenStore;

class RtGPSDataManager : public ComDataReceiver {
public:
    // Makes a reader for a port name; owned by the caller.
    using ReaderMaker = std::function<ComportReader*(const std::string& portName)>;

    // The store (not owned) receives the tokens.
    explicit RtGPSDataManager(GPSTokenStore* store);
    ~RtGPSDataManager() override;
    RtGPSDataManager(const RtGPSDataManager&) = delete;
    RtGPSDataManager& operator=(const RtGPSDataManager&) = delete;

    // A chunk of received text into the parser.
    void receiveData(const std::string& text) override;

    // Ends a running reader, makes a new one for the port and opens it for
    // a check only; the open result.
    int testConnection(const std::string& portName, int baudRate);
    // Opens the tested reader (a new one when none was tested) for reading
    // and starts its thread; the open result. On a failure nothing runs
    // and the reader is released.
    int startRecording(const std::string& portName, int baudRate);
    // Stops the reader, waits for its thread and releases it; nothing
    // without one.
    void disconnectGPS();

    // Whether a reader thread is running.
    bool isRecording() const;
    // What arrived since the manager was made: chunks and bytes.
    std::size_t receivedChunks() const { return m_chunks; }
    std::size_t receivedBytes() const { return m_bytes; }
    ComportReader* reader() const { return m_reader.get(); }
    const GPSDataParser& parser() const { return m_parser; }

    // How the readers are made (default: createComportReader); for
    // demonstrations and tests that pace a replay differently.
    static void setReaderMaker(ReaderMaker maker);

private:
    GPSTokenStore* m_store;
    GPSDataParser m_parser;
    std::unique_ptr<ComportReader> m_reader;
    bool m_started = false;
    std::size_t m_chunks = 0;
    std::size_t m_bytes = 0;
};

} // namespace rtgps
