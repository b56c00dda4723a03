#pragma once
// How a client protocol reports what happens on its connection: the
// protocol runs on worker threads and knows nothing of the user interface;
// one listener per connection hears of it.
//
// Threads: each operation runs on its caller's thread (the GUI thread at
// start-up and from the engine widget's timers, the dispatch thread for
// notes and reconnect attempts, the transport's thread for download
// progress). An implementation must not assume the GUI thread.

#include <cstdint>
#include <string>

namespace voskletNet {

class ConnectionError;
class VoskletClientProtocol;
struct NoteFromServer;

class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;

    // The protocol of this connection has been set up.
    virtual void attach(VoskletClientProtocol* protocol) = 0;
    // A keep-alive request is wanted.
    virtual void keepAlive() = 0;
    // The protocol disconnects (and, for the main connection, the engine
    // widget's statistics timer fired).
    virtual void reportStatistics() = 0;
    // A note arrived in the handshake answer or later.
    virtual void noteFromServer(const NoteFromServer& note) = 0;
    // A step of opening a collection begins.
    virtual void loadingStarted(int step) = 0;
    // One attempt of the connect-with-retry loop failed; set stop to end the
    // loop after this attempt.
    virtual void connectionLost(const ConnectionError& error, bool& stop) = 0;
    // The downloads of the persistent data begin.
    virtual void setDownloadRange(std::uint32_t doneBytes, std::uint32_t totalBytes) = 0;
    // Progress of one of those downloads.
    virtual void downloadProgress(
        const std::string& name, std::uint32_t unused, std::uint32_t received, std::uint32_t total)
        = 0;
    // The protocol is being destroyed: forget it.
    virtual void detach() = 0;
    // Ordering the persistent data has succeeded.
    virtual void persistentDataReady() = 0;
    // The shape table of contents was downloaded while a collection opens.
    virtual void tocLoaded() = 0;
    // A resource that the server sent again still did not decode: the
    // server's answers are damaged (on its side or on the way).
    virtual void damagedAnswers() { }
};

} // namespace voskletNet
