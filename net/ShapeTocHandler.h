#pragma once
// The map server's shapes: the process-wide handler of "shapetoc" resources.
// It downloads the table of contents once, then loads shape records on
// demand in priority order (smallest value first) with at most two requests
// on the wire, checks each record's CRC-32 against the table of contents,
// asks once more for a damaged record (after dropping its cached copy) and
// hands every verified record to the data callback.
//
// Lost answers are made up for by retryMissingShapes (the second call
// without an answer in between asks again) and by finish.
//
// Threads: handle and finish run on the protocol's dispatch thread,
// requestShapeData and retryMissingShapes on the GUI thread. The queue state
// has its own mutex; the protocol is called with it held, the data callback
// and the CRC check without it (the callback must be safe on the dispatch
// thread).

#include "net/ResourceHandler.h"
#include "terrain-support/TocFile.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace voskletNet {

class VoskletClientProtocol;

class ShapeTocHandler : public ResourceHandler, public shptoc::ShapeDataLoader {
public:
    static constexpr int kSlots = 2;
    static constexpr float kRetryPriority = 1.0f;

    // The process-wide handler, made on first use.
    static ShapeTocHandler* instance();
    static bool hasInstance();
    // The registration of the handler with a protocol: a shared pointer
    // whose deleter ends the instance (a later instance() makes a fresh one).
    static std::shared_ptr<ResourceHandler> sharedInstance();

    ShapeTocHandler();
    ~ShapeTocHandler() override;

    // std::runtime_error "ShapeTocHandler::setConnection: connection already
    // set" the second time.
    void setConnection(VoskletClientProtocol* protocol);
    // Fills the table of contents through the protocol's blocking request:
    // std::runtime_error "ShapeTocHandler::downloadTocFile: pConnection is
    // NULL" without a protocol, ConnectionError 0 "ShapeTocHandler::
    // downloadTocFile: no instance received" when none arrives.
    void downloadTocFile();
    const shptoc::TocFile& tocFile() const { return m_toc; }
    // A table of contents known beforehand (set before shapes are asked
    // for).
    void setTocFile(shptoc::TocFile toc) { m_toc = std::move(toc); }
    // The table of contents from an answer's bytes (offset on); false when
    // they do not read (the table is then empty).
    static bool decodeTocFile(const SharedByteBufferRef& data, std::uint32_t offset, shptoc::TocFile& out);

    // ---- loader ----
    void setDataCallback(DataCallback callback) override;
    void requestShapeData(shptoc::ShapeIdType id, float priority) override;
    void retryMissingShapes();

    // ---- resource handler ----
    bool accepts(const std::string& identifier) const override;
    bool handle(const std::string& resourceType, const std::string& identifier, const SharedByteBufferRef& data,
        std::uint32_t offset) override;
    void finish() override;

    // For tests and the list view: the queue state.
    int freeSlots() const;
    std::size_t inFlightCount() const;
    std::size_t wantedCount() const;

private:
    // With m_loaderMutex held.
    void issueRequests();

    shptoc::TocFile m_toc;
    std::mutex m_callbackMutex;
    DataCallback m_dataCallback;
    VoskletClientProtocol* m_protocol = nullptr;

    mutable std::mutex m_loaderMutex;
    int m_freeSlots = kSlots;
    std::set<shptoc::ShapeIdType> m_failedOnce;
    std::set<shptoc::ShapeIdType> m_inFlight;
    std::multimap<float, shptoc::ShapeIdType> m_wanted;
    bool m_retryArmed = false;
};

} // namespace voskletNet
