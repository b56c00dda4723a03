#pragma once
// The receiver of the server's notes while streaming: each note goes to the
// process-wide note callback, which the collection manager points at its
// listener.
//
// Threads: handle runs on the dispatch thread, and so does the callback;
// setNoteCallback may be called from any thread.

#include "net/ResourceHandler.h"

#include <functional>

namespace voskletNet {

struct NoteFromServer;

using NoteCallback = std::function<void(const NoteFromServer&)>;

// Replaces the process-wide note callback (initially one that writes
// "do nothing" to the standard output). An empty function restores that.
void setNoteCallback(NoteCallback callback);

class NoteFromServerHandler : public ResourceHandler {
public:
    NoteFromServerHandler();

    // Every identifier.
    bool accepts(const std::string&) const override { return true; }
    // Decodes the note (one that does not decode keeps flags 1 and an empty
    // text) and passes it on; always true.
    bool handle(const std::string& resourceType, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override;
    virtual void notify(const NoteFromServer& note);
};

} // namespace voskletNet
