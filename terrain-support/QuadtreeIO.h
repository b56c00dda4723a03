#pragma once
// The cell store: opaque byte blocks ("cells") addressed by (x, y, level) in
// a quadtree, read synchronously or asynchronously. Every tile cache reads
// and writes its cells through this interface; the file stores derive from it
// through MultiChannelIO, the network store implements it directly.
//
// Addresses: at level L of a store with F = levelCount() full levels, x and y
// lie in [0, 2^min(L, F - 1)); the extraLevelCount() levels after the last
// full level keep the grid of the last full level (isValidAddress()).
//
// Cell data: readCell() returns a block that the caller gives back through
// releaseCellData() of the same store (a store may hand out pointers into its
// own buffers; the file stores allocate them with malloc).
//
// Asynchronous requests (requestCellData, requestCellsData for a batch):
//   1. A true return means accepted: the store now owns the callback (the
//      unique_ptr is emptied), calls exactly one of completed(), ioError() or
//      ioCanceled() on it, from any thread, and then destroys it. A store may
//      answer at once, on the requesting thread, before requestCellData()
//      returns; cancelRequests() answers on the thread that calls it.
//   2. A false return means not accepted: the callback was not used and
//      stays with the caller.
//   3. completed() passes the bytes in a SharedByteBuffer; the callee adds a
//      reference to keep them, the store drops its own after the call.
// supportsAsync() tells the tile pipeline which read stage to use.
//
// The base class carries one mechanism of its own: a reader thread, started
// with the first request on a store whose asyncByDriver() is true, that turns
// the synchronous readCell() into asynchronous requests (first in, first
// served). A store that enables it must call stopAsyncReader() in its own
// destructor, before its readCell() goes away.
//
// Threads: readCell, releaseCellData, writeCell and the request calls come
// from pipeline workers, the reader thread and whichever thread writes an
// evicted cell back; a store guards its own state. Callbacks run on the
// store's threads and do their own locking.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class SharedByteBuffer;

// Completion of one asynchronous cell request.
class ASyncCallback {
public:
    virtual ~ASyncCallback();
    // The cell's bytes from offset on; add a reference to buffer to keep it.
    virtual void completed(SharedByteBuffer* buffer, std::uint32_t offset) = 0;
    // The read failed (the base reader passes kReadError).
    virtual void ioError(int code) = 0;
    // The request was withdrawn before it was served.
    virtual void ioCanceled() = 0;
};

// One read of a batch (QuadtreeIO::requestCellsData).
struct CellRead {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t level = 0;
    std::unique_ptr<ASyncCallback> callback;
};

class QuadtreeIO {
public:
    // ioError code of a read that gave no data.
    static constexpr int kReadError = 2;

    QuadtreeIO();
    QuadtreeIO(const QuadtreeIO&) = delete;
    QuadtreeIO& operator=(const QuadtreeIO&) = delete;
    // Stops the base reader if it still runs (see stopAsyncReader()).
    virtual ~QuadtreeIO();

    virtual bool isOpen() const = 0;

    // Reads one cell; null (size 0) when it cannot be read.
    virtual std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) = 0;
    // Size of a stored cell; 0 when unknown (the base answer).
    virtual std::uint32_t cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level);

    // Whether the pipeline should read this store asynchronously; the base
    // answers asyncByDriver().
    virtual bool supportsAsync() const;
    // Starts an asynchronous read (contract above). The base queues it for
    // the reader thread, starting that thread at below-normal priority on the
    // first request; false when it cannot be started or has been stopped.
    virtual bool requestCellData(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback);
    // Starts count reads, each under requestCellData's contract: an accepted
    // read's callback is taken (emptied), a refused one's stays with the
    // caller (a read without a callback is refused). Returns how many were
    // accepted. The base makes one requestCellData call for each, in order;
    // a store that sends its reads over a connection makes them together
    // (one lock of its pending reads, one hand-over to its transport).
    virtual std::size_t requestCellsData(CellRead* reads, std::size_t count);
    // Base: the reader holds queued requests (a request being read no longer
    // counts).
    virtual bool hasPendingRequests();
    // Withdraws every queued request; each is answered with ioCanceled() on
    // the calling thread. A request already being read is still answered by
    // the reader.
    virtual void cancelRequests();

    // Gives back a block returned by readCell().
    virtual void releaseCellData(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint8_t* data) = 0;
    virtual bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) = 0;
    // Stores one cell; false when the store cannot take it (closed,
    // read-only, address out of range, write error).
    virtual bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size)
        = 0;

    // levelCount() + extraLevelCount().
    virtual std::uint32_t totalLevels() const;
    virtual std::uint32_t levelCount() const = 0;
    virtual std::uint32_t extraLevelCount() const = 0;

    // The channel block: an opaque block of channelBlockSize() bytes kept
    // beside the cells for the store's owner (the dataset's channel header).
    virtual std::uint32_t channelBlockSize() const = 0;
    // Writes channelBlockSize() bytes from data.
    virtual bool writeChannelBlock(const std::uint8_t* data) = 0;
    // Reads channelBlockSize() bytes into buffer; false when there are none.
    virtual bool readChannelBlock(std::uint8_t* buffer) = 0;

    // Whether the store wants the base reader thread; base: false.
    virtual bool asyncByDriver() const;
    // How many asynchronous reads the tile pipeline's read stage keeps in
    // flight at most: a store that answers them one after the other gains
    // nothing from more (base: 8); one that answers many at once over a
    // connection (the networked store) takes more, so that the round trip
    // is not paid every eight cells.
    virtual unsigned readsInFlightLimit() const { return 8; }
    // The cell's bytes as this store gave them could not be decoded or
    // instantiated. A store that keeps copies of what a peer sent drops its
    // copy, so that the cell is fetched afresh; the answer tells whether
    // the cell may be read once more now (base: false, nothing kept).
    virtual bool cellUnusable(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    // The cells it has not given yet cannot come now (its server is away):
    // its reads wait until it is back. Base: false.
    virtual bool sourceAway() const;

    // Whether (x, y, level) lies inside this store's quadtree.
    bool isValidAddress(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;

    class AsyncIOThread;

protected:
    // Stops and joins the base reader; requests still queued are answered
    // with ioCanceled(). Later requests are refused. Safe to call repeatedly
    // and when no reader was ever started.
    void stopAsyncReader();

private:
    AsyncIOThread* startReader();

    std::mutex m_readerMutex;
    std::atomic<AsyncIOThread*> m_reader { nullptr };
    bool m_readerStopped = false;
};

// A store file holding several channels, of which one is opened.
class MultiChannelIO : public QuadtreeIO {
public:
    // Opens channel (its number within the file) of the store at path; with
    // readOnly the file is opened for reading only.
    virtual bool open(const std::string& path, std::uint32_t channel, bool readOnly) = 0;
    virtual std::uint32_t channelCount() const = 0;
    // Clusters pass through the cipher from now on, where the format has
    // one; does nothing here.
    virtual void setEncrypted(bool encrypted);
    // Why the opened store cannot be read as a whole (its file is cut
    // short, say); "" when nothing is known to be wrong (the base answer).
    virtual std::string damage();
};
