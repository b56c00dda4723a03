/*
 * Decodes each note from the server and passes it to one process-wide callback, which a mutex
 * guards because it can be replaced from another thread.
 */
#include "net/NoteFromServerHandler.h"

#include "net/ResourceIdentifier.h"

#include <iostream>
#include <mutex>

namespace voskletNet {

namespace {

// Made on first use, so it is ready even for a call during static initialization.
std::mutex& noteCallbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

NoteCallback& noteCallback()
{
    static NoteCallback callback;
    return callback;
}

} // namespace

void setNoteCallback(NoteCallback callback)
{
    std::lock_guard<std::mutex> lock(noteCallbackMutex());
    noteCallback() = std::move(callback);
}

NoteFromServerHandler::NoteFromServerHandler()
    : ResourceHandler("note_from_server")
{
}

bool NoteFromServerHandler::handle(
    const std::string&, const std::string&, const SharedByteBufferRef& data, std::uint32_t offset)
{
    const SharedByteBufferRef body = data;
    NoteFromServer note;
    NoteFromServer::decode(body, offset, note); // a cut note keeps its defaults
    notify(note);
    return true;
}

void NoteFromServerHandler::notify(const NoteFromServer& note)
{
    // Called from a copy outside the lock, so the callback may itself call setNoteCallback; a
    // replaced callback can still finish a call.
    NoteCallback callback;
    {
        std::lock_guard<std::mutex> lock(noteCallbackMutex());
        callback = noteCallback();
    }
    if (callback)
        callback(note);
    else
        std::cout << "do nothing" << std::flush;
}

} // namespace voskletNet
