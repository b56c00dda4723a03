// Seeds of the network client's fuzz targets, made by the client's own
// packet and HTTP writers and the map server's body encoding.

#include "net/ChannelNames.h"
#include "net/ConnectionData.h"
#include "net/HttpCodec.h"
#include "net/Packet.h"
#include "net/PersistentResourceList.h"
#include "net/ResourceIdentifier.h"
#include "net/ResourceBody.h"
#include "net/TransportState.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace voskletNet;

namespace {

// The single test after the write also covers a file that could not be opened, because a write to
// such a stream leaves it failed. Binary mode keeps zero bytes and CR LF as they are, which the
// packet and HTTP seeds depend on.
void write(const fs::path& dir, const std::string& name, const std::string& bytes)
{
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (dir / name).string());
}

// Puts the packet in the send state, lets the codec of a fresh client connection build the request
// and returns the text it left in httpText. With a new connection for each call, nothing carries
// over from one seed to the next.
std::string requestText(bool stateless, const ResourcePacket& packet)
{
    ClientConnectionData client;
    client.setServerName("127.0.0.1");
    client.setCollection("default_collection");
    client.setLanguage("DE");
    client.setStateless(stateless);
    client.setHttp(true);
    SendState send;
    send.current = packet;
    client.httpCodec()->buildRequest(send);
    return send.httpText;
}

// Joins the head built by the server's codec and the packet's wire bytes, which serve as the body.
// The header is filled from the same packet before the head is built, so both halves describe one
// answer.
std::string responseText(bool http11, bool keepAlive, const ResourcePacket& packet)
{
    ServerConnectionData server;
    server.setHttp(true);
    server.responseStyle = { http11, keepAlive };
    SendState send;
    send.current = packet;
    send.header.fromPacket(packet);
    server.httpCodec()->buildResponseHeader(send);
    return send.httpText + packet.wireBytes();
}

} // namespace

// Takes the corpus root, not one target's folder, because it fills ten target folders; write makes
// each one when its first file arrives. A folder added here also has to join the list that main
// empties beforehand.
void makeNetSeeds(const fs::path& root)
{
    ensureResourceCipher();
    const std::uint32_t key = 0x6A09E667u;
    const ResourcePacket keepAlive = makeResourceRequest("keep-alive", "message");
    const ResourcePacket cell = makeResourceAnswer("cell_request", "12 7 5 geometry", 3, "cell bytes");
    const ResourcePacket empty = makeResourceAnswer("note_from_server", "", 0, "");

    const fs::path packets = root / "net_packet";
    write(packets, "keep_alive", keepAlive.wireBytes());
    write(packets, "res_payload", cell.chunk(0).toString());
    write(packets, "res_empty_body", empty.chunk(0).toString());
    write(packets, "end_connection", makeEndConnection("r1 a1 c0 g100 s200 t5 n1").wireBytes());

    const fs::path bodies = root / "net_body";
    write(bodies, "plain", std::string(1, '\0') + encodeResourceBody("a plain body", false, key));
    write(bodies, "compressed", std::string(1, '\0') + encodeResourceBody(std::string(600, 'c') + "xyz", true, key));
    // The length 3 is needed because the literal holds zero bytes: without it the string would
    // stop after \x02 and the prefix would be one byte long.
    write(bodies, "offset2", std::string("\x02\x00\x00", 3) + encodeResourceBody("offset body", true, key));

    const fs::path responses = root / "net_http_response";
    write(responses, "ok_keep_alive", responseText(true, true, cell));
    write(responses, "http10_close", responseText(false, false, empty));
    write(responses, "not_found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

    const fs::path requests = root / "net_http_request";
    write(requests, "stateless_keep_alive", requestText(true, keepAlive));
    write(requests, "stateful_cell", requestText(false, makeResourceRequest("cell_request", "0 0 0 geometry")));
    write(requests, "user_agent", "voskletClient1.1.1.0(stateless HTTP)");

    // The receive state machine: a first byte of 0 for the client's side,
    // 1 for the server's.
    const fs::path receive = root / "net_receive";
    // Two answers back to back in one input, the first HTTP/1.1 with keep-alive, the second
    // neither, so the end of the first must be found before the second can be read.
    write(receive, "client_two_answers",
        std::string(1, '\0') + responseText(true, true, cell) + responseText(false, false, empty));
    write(receive, "client_large_answer",
        std::string(1, '\0') + responseText(true, true, makeResourceAnswer("t", "big", 0, std::string(5000, 'b'))));
    write(receive, "server_requests",
        std::string(1, '\1') + requestText(true, keepAlive) + requestText(true, makeResourceRequest("t", "x")));
    write(receive, "server_stateful", std::string(1, '\1') + requestText(false, keepAlive));

    // Channel lists and request texts.
    const fs::path channels = root / "net_channel_list";
    SharedByteBufferRef list = SharedByteBufferRef::create(0);
    PacketWriter writer(list);
    // The count goes ahead of the entries and has to equal the number of names in the loop.
    writer.writeU32(3);
    for (const char* name : { "geometry", "texturemap", "texturemap3" }) {
        writer.writeString(name);
        writer.writeU32(12);
        writer.writeU32(2);
    }
    write(channels, "three_channels", list.toString());
    write(channels, "cell_request", encodeCellRequest({ 5, 7, 3, "geometry" }));
    write(channels, "shape_request", encodeShapeTocDataRequest({ 42 }));

    // The persistent list in both forms.
    const fs::path persistent = root / "net_persistent_list";
    PersistentResourceList entries;
    entries.addEntry("terrain.conf", 7, 1200);
    entries.addEntry("a", 1, 2);
    std::ostringstream file;
    entries.toBinary(file);
    write(persistent, "file_form", file.str());
    SharedByteBufferRef network = SharedByteBufferRef::create(0);
    PacketWriter networkWriter(network);
    // This 2 stands for the two addEntry calls above, while the loop runs to count(); another
    // entry needs the number raised as well.
    networkWriter.writeU32(2);
    for (std::size_t i = 0; i < entries.count(); ++i) {
        networkWriter.writeString(entries.name(i));
        networkWriter.writeU32(entries.tag(i));
        networkWriter.writeU32(entries.size(i));
    }
    write(persistent, "network_form", network.toString());

    write(root / "net_conf", "four_lines",
        "#version 1\nALL REQUIRED icons/start.png\nwindows optional media/intro film.avi\n"
        "TABLET REQUIRED layouts/small.html\n");
    write(root / "net_conf", "other_version", "#version 2\nALL REQUIRED a\n");
    write(root / "net_note", "flags_only", std::string("\0\0\0\x04\0\0\0\0", 8));
    // Thirteen bytes: four, then 0 0 0 5, which read high byte first is the length of hello, then
    // its five letters. The escape \x05 ends only because h is no hex digit; a text starting with
    // a to f would be drawn into it.
    write(root / "net_note", "with_text", std::string("\0\0\0\x01\0\0\0\x05hello", 13));
    for (const auto& [type, name] : { std::pair<const char*, const char*> { "cell_request", "3 5 2 texturemap19" },
             { "shapetoc", "0000002a" }, { "Customer", "17" } }) {
        std::ostringstream masked;
        const ResourceIdentifier id(type, name);
        id.writeMasked(masked);
        // The type alone names the two files, so the types in the list must differ or a later pair
        // would overwrite an earlier one.
        write(root / "net_masked_key", std::string(type) + "_masked", masked.str());
        write(root / "net_masked_key", std::string(type) + "_text", std::string(type) + "\n" + name);
    }
}
