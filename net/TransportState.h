#pragma once
// The states in which the transport cuts the byte stream into packets and
// sends packets out; the HTTP codec reads and writes them.

#include "net/Packet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace voskletNet {

struct ReceiveState {
    enum State : int {
        StartOfConnection = 0,
        StartOfPacket = 1,
        HttpResponseHeader = 2,
        HttpRequest = 3, // server role
        Header = 4,
        Identifier = 5,
        Payload = 6,
        Complete = 7,
    };
    // The most an HTTP header or a request may take before it is refused.
    static constexpr std::uint32_t kWindowSize = 2048;
    // What one read from the socket may bring: many small packets, or the
    // first part of a large one, arrive with one call.
    static constexpr std::uint32_t kBufferSize = 65536;
    static constexpr std::uint32_t kPacketStartNeeded = 12;

    ReceiveState();

    int state = StartOfConnection;
    // Raw bytes as they arrive (kBufferSize); never grows.
    SharedByteBufferRef window;
    std::uint32_t fill = 0; // bytes of the window in use
    std::uint32_t position = 0; // next unread byte
    std::uint32_t needed = kPacketStartNeeded; // unread bytes the state needs
    PacketHeader header;
    SharedByteBufferRef identifier;
    SharedByteBufferRef payload;
    std::uint32_t payloadReceived = 0;

    std::uint32_t unreadCount() const { return fill - position; }
    std::string_view unread() const
    {
        return std::string_view(reinterpret_cast<const char*>(window.data()) + position, fill - position);
    }
    // Moves the unread bytes to the start of the window.
    void compact();
    // Appends bytes to the window (tests, the fuzz targets); false when they
    // do not fit its kBufferSize bytes.
    bool append(const void* data, std::uint32_t count);
    // Ready for the next packet.
    void resetPacket();
};

struct SendState {
    enum State : int {
        Idle = 0,
        HttpTextBuild = 1,
        HttpTextSend = 2,
        HeaderCheck = 3,
        HeaderSend = 4,
        IdentifierStart = 5,
        IdentifierSend = 6,
        PayloadStart = 7,
        PayloadSend = 8,
        Finished = 9,
        // Small packets, the current one and those queued behind it, written
        // out as one block (see SendReceiveThread::sendStep).
        BatchSend = 10,
        // The current packet and those queued behind it, of any size,
        // written from their own buffers with gathering writes.
        GatherSend = 11,
        // Requests written out on the thread that queued them (in batch),
        // sent as they stand.
        WrittenSend = 12,
    };

    int state = Idle;
    bool busy = false;
    std::uint32_t sent = 0;
    PacketHeader header;
    std::uint8_t headerBytes[PacketHeader::kSize] = {};
    std::string httpText;
    ResourcePacket current;
    std::size_t chunkIndex = 0;
    // BatchSend: the wire bytes of batchCount packets.
    std::string batch;
    std::uint32_t batchCount = 0;
};

} // namespace voskletNet
