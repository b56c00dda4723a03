/*
 * Loads shapes in the background over a limited number of request slots and checks each answer
 * against the checksums of a table of contents fetched beforehand. setConnection comes first, then
 * downloadTocFile, since handle compares with the table it stores. A wanted shape waits in
 * m_wanted, moves to m_inFlight when its request is sent, and leaves it when handle gets the
 * answer, which frees the slot and sends the next request. These containers and the slot count
 * share m_loaderMutex; the data callback has a mutex of its own.
 */
#include "net/ShapeTocHandler.h"

#include "foundation/Log.h"
#include "net/ChannelNames.h"
#include "net/ConnectionError.h"
#include "net/VoskletClientProtocol.h"

#include <zlib.h>

#include <atomic>
#include <sstream>
#include <stdexcept>

namespace voskletNet {

// The "tocfile" answer of the blocking request.
template <> struct InstanceCodec<shptoc::TocFile> {
    static std::string typeName() { return "shapetoc"; }
    static bool decode(const SharedByteBufferRef& body, shptoc::TocFile& out)
    {
        return ShapeTocHandler::decodeTocFile(body, 0, out);
    }
};

namespace {

// A function-local static is constructed on first use, so the lock also works when another static
// initialiser asks for the handler.
std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

ShapeTocHandler*& instancePointer()
{
    static ShapeTocHandler* handler = nullptr;
    return handler;
}

std::uint32_t crc32Of(const SharedByteBufferRef& data, std::uint32_t offset)
{
    // Besides skipping an empty body, this keeps the subtraction below from wrapping: 10 bytes at
    // offset 4 checksum the last 6, while offset 10 or more gives 0, the CRC of no bytes.
    if (offset >= data.size())
        return std::uint32_t(crc32(0L, Z_NULL, 0));
    return std::uint32_t(crc32(crc32(0L, Z_NULL, 0), data.data() + offset, data.size() - offset));
}

} // namespace

ShapeTocHandler* ShapeTocHandler::instance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instancePointer())
        instancePointer() = new ShapeTocHandler();
    return instancePointer();
}

bool ShapeTocHandler::hasInstance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    return instancePointer() != nullptr;
}

std::shared_ptr<ResourceHandler> ShapeTocHandler::sharedInstance()
{
    // One registration owns the instance: a second call shares it instead
    // of deleting the handler twice.
    static std::weak_ptr<ResourceHandler> registered;
    // Fetched before the lock is taken, because instance() locks the same non-recursive mutex.
    ShapeTocHandler* handler = instance();
    std::lock_guard<std::mutex> lock(instanceMutex());
    std::shared_ptr<ResourceHandler> shared = registered.lock();
    if (shared && shared.get() == static_cast<ResourceHandler*>(handler))
        return shared;
    shared = std::shared_ptr<ResourceHandler>(handler, [](ResourceHandler* owned) { delete owned; });
    registered = shared;
    return shared;
}

ShapeTocHandler::ShapeTocHandler()
    : ResourceHandler("shapetoc")
{
    m_dataCallback = [](shptoc::ShapeIdType, const std::string&) { };
}

ShapeTocHandler::~ShapeTocHandler()
{
    // Clearing the pointer lets a later instance() build a fresh handler instead of returning the
    // deleted one.
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (instancePointer() == this)
        instancePointer() = nullptr;
}

// Works once: after a connection is set, a further call throws, even with a null pointer.
void ShapeTocHandler::setConnection(VoskletClientProtocol* protocol)
{
    if (m_protocol)
        throw std::runtime_error("ShapeTocHandler::setConnection: connection already set");
    m_protocol = protocol;
}

void ShapeTocHandler::downloadTocFile()
{
    if (!m_protocol)
        throw std::runtime_error("ShapeTocHandler::downloadTocFile: pConnection is NULL");
    // Read into a local first, so a failed request leaves the table already in m_toc untouched.
    shptoc::TocFile toc;
    if (!m_protocol->requestInstance("tocfile", toc, m_protocol->timeout()))
        throw ConnectionError("ShapeTocHandler::downloadTocFile: no instance received", ConnectionError::Generic);
    m_toc = std::move(toc);
}

// An empty body, or an offset at or past its end, counts as success and leaves an empty table.
// After false, out is not cleared again and should not be used.
bool ShapeTocHandler::decodeTocFile(const SharedByteBufferRef& data, std::uint32_t offset, shptoc::TocFile& out)
{
    out.clear();
    const std::string bytes = offset < data.size() ? data.toString(offset) : std::string();
    if (bytes.empty())
        return true;
    try {
        std::istringstream in(bytes, std::ios::in | std::ios::binary);
        out.readStream(in);
        return true;
    } catch (const std::exception& e) {
        logging::warning(logging::Important) << "shape table of contents does not read: " << e.what();
        return false;
    }
}

// ---- loader ----

void ShapeTocHandler::setDataCallback(DataCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (callback)
        m_dataCallback = std::move(callback);
    else
        m_dataCallback = [](shptoc::ShapeIdType, const std::string&) { };
}

void ShapeTocHandler::requestShapeData(shptoc::ShapeIdType id, float priority)
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    m_wanted.emplace(priority, id);
    issueRequests();
}

// The caller must hold m_loaderMutex. It stays held during the protocol call, which therefore must
// not lead back into this handler on the same thread.
void ShapeTocHandler::issueRequests()
{
    while (m_freeSlots > 0 && !m_wanted.empty()) {
        const auto first = m_wanted.begin();
        const shptoc::ShapeIdType id = first->second;
        // A refused request leaves the loop with the shape still in m_wanted and no slot taken, so
        // a later call tries it again.
        if (!m_protocol || !m_protocol->requestShapeData(ShapeTocDataRequest { std::uint32_t(id) }))
            return;
        m_inFlight.insert(id);
        m_wanted.erase(first);
        --m_freeSlots;
    }
}

// Meant to be called repeatedly: the first call with requests outstanding only arms the retry, and
// handle disarms it on any answer. If the next call finds it still armed, nothing came in between,
// so all outstanding shapes go back to m_wanted, all slots are freed and requests go out again.
void ShapeTocHandler::retryMissingShapes()
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    if (!m_inFlight.empty() && !m_retryArmed) {
        m_retryArmed = true;
    } else if (m_inFlight.empty() && !m_wanted.empty()) {
        issueRequests();
    } else if (m_retryArmed) {
        for (shptoc::ShapeIdType id : m_inFlight)
            m_wanted.emplace(kRetryPriority, id);
        m_inFlight.clear();
        m_freeSlots = kSlots;
        m_retryArmed = false;
        issueRequests();
    }
}

// ---- resource handler ----

bool ShapeTocHandler::accepts(const std::string& identifier) const
{
    ShapeTocDataRequest request;
    return decodeShapeTocDataRequest(identifier, request);
}

bool ShapeTocHandler::handle(
    const std::string& resourceType, const std::string& identifier, const SharedByteBufferRef& data, std::uint32_t offset)
{
    (void)resourceType;
    try {
        {
            // Done before the identifier is decoded, so even an unusable answer shows that the
            // connection is alive and postpones the retry.
            std::lock_guard<std::mutex> lock(m_loaderMutex);
            m_retryArmed = false;
        }
        ShapeTocDataRequest request;
        if (!decodeShapeTocDataRequest(identifier, request))
            throw std::runtime_error("not a shape identifier: " + identifier);
        const shptoc::ShapeIdType id = shptoc::ShapeIdType(request.number);
        // A duplicate or late answer is checked but neither delivered nor
        // counted: only an answer to a request on the wire frees a slot.
        bool wasInFlight = false;
        {
            std::lock_guard<std::mutex> lock(m_loaderMutex);
            wasInFlight = m_inFlight.erase(id) != 0;
        }
        bool deliver = wasInFlight;
        if (crc32Of(data, offset) != m_toc.getChecksum(id)) {
            deliver = false;
            bool again = false;
            {
                std::lock_guard<std::mutex> lock(m_loaderMutex);
                // True only for the first damaged answer of this shape. The entry stays after a
                // good answer, so damage later on gets no second retry.
                again = m_failedOnce.insert(id).second;
                if (!again) {
                    // The second damaged answer: the shape stays missing,
                    // but its request slot is given back so that damaged
                    // shapes cannot stall the loading of the others.
                    if (wasInFlight)
                        ++m_freeSlots;
                    issueRequests();
                    return true;
                }
            }
            // The damaged copy is dropped before asking again, so that the cache does not supply
            // the same bytes.
            if (m_protocol)
                m_protocol->dropCachedResource(getType(), identifier);
            // Called without m_loaderMutex, which it takes itself. With 0 free slots it only
            // queues the shape; the block below then raises the count to 1 and sends the next
            // wanted request.
            requestShapeData(id, kRetryPriority);
        }
        {
            std::lock_guard<std::mutex> lock(m_loaderMutex);
            if (wasInFlight)
                ++m_freeSlots;
            issueRequests();
        }
        // Delivery comes last and outside m_loaderMutex: a slow callback does not delay the
        // requests just sent, and it may itself call requestShapeData. It must not call
        // setDataCallback, whose mutex is held here.
        if (deliver) {
            const std::string bytes = offset < data.size() ? data.toString(offset) : std::string();
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            m_dataCallback(id, bytes);
        }
        return true;
    } catch (const std::exception& e) {
        if (logging::errorEnabled())
            logging::error() << "unhandled and unexpected exception: " << e.what();
    } catch (...) {
        if (logging::errorEnabled())
            logging::error() << "unhandled and unexpected exception";
    }
    return false;
}

// Takes outstanding requests back without sending anything; the shapes wait in m_wanted until
// requestShapeData, retryMissingShapes or an answer issues requests again. An answer arriving
// before then no longer counts as in flight and is not delivered.
void ShapeTocHandler::finish()
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    for (shptoc::ShapeIdType id : m_inFlight)
        m_wanted.emplace(kRetryPriority, id);
    m_inFlight.clear();
    m_freeSlots = kSlots;
}

int ShapeTocHandler::freeSlots() const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    return m_freeSlots;
}

std::size_t ShapeTocHandler::inFlightCount() const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    return m_inFlight.size();
}

std::size_t ShapeTocHandler::wantedCount() const
{
    std::lock_guard<std::mutex> lock(m_loaderMutex);
    return m_wanted.size();
}

} // namespace voskletNet
