#pragma once
// The receiver of one resource type: it names the type it takes, optionally
// one identifier within it, and consumes each matching resource. The
// protocol keeps handlers in per-type multiplexers (ResourceTypeMultiplexer)
// and hands every received resource to the one that accepts it.
//
// handle and finish run on the dispatch thread (handle also on the disk
// cache's thread for cached answers, and on the transport's thread for a
// handler that takes answers on receipt): handlers guard their own state.

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <string>

namespace voskletNet {

class ResourceHandler {
public:
    explicit ResourceHandler(std::string type)
        : type(std::move(type))
    {
    }
    virtual ~ResourceHandler() = default;

    virtual std::string getType() const { return type; }
    virtual bool hasName() const { return !name.empty(); }
    virtual std::string getName() const { return name; }
    // A handler without name and without its own rule accepts only the
    // empty identifier.
    virtual bool accepts(const std::string& identifier) const { return identifier == name; }
    virtual bool canHandle(const std::string& resourceType, const std::string& identifier) const
    {
        return resourceType == type && accepts(identifier);
    }
    // Consumes one resource; its body is data from offset on (the
    // dispatcher passes decoded bodies with offset 0, the client's receipt
    // a body decoded within its packet at the body's offset).
    virtual bool handle(const std::string& resourceType, const std::string& identifier,
        const SharedByteBufferRef& data, std::uint32_t offset)
        = 0;
    // True for a handler whose handle is quick and never waits for the
    // connection: the client hands it its answers on the transport's thread
    // as they arrive, with no hop through the dispatch thread.
    virtual bool takesAnswersOnReceipt() const { return false; }
    // The connection failed: give up pending requests.
    virtual void finish() { }
    // The connection is back after a loss (on the dispatch thread, before
    // dispatching resumes): requests held while it was away may go out.
    virtual void connectionRestored() { }
    // An attempt to reconnect failed (about once a second while the server
    // is away): requests held for the connection are given up.
    virtual void connectionStillAway() { }

protected:
    std::string type;
    std::string name;
};

} // namespace voskletNet
