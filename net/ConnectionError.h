#pragma once
// The one exception type of the network client: a broken connection or
// malformed data, with a code that tells the kind.
//
// Codes in use: -1 remote configuration download failed; 0 generic (not
// streaming, bad time-out, socket errors other than a reset, collection or
// language change, ...); 1 server not reachable or essential data missing;
// 2 proxy connection failed; 3 server not available; 4 proxy not available;
// 6 handshake did not answer; 7 client and server incompatible; 8 answer not
// an HTTP message; 9 invalid request; 10 resource not available (404);
// 11 bad gateway (504); 12 unexpected HTTP response; 13 unstable connection
// while loading the terrain dataset; 14 connection reset by the peer;
// 100 send/receive thread not running; 200 socket time-out; 256 malformed
// data (packet, header, User-Agent, answer or body that cannot be decoded).
//
// detail is false wherever an error is first raised; the synchronisation of
// persistent files sets it on a reset (14) or time-out (200) so that the
// dataset loading tries again.

#include <stdexcept>
#include <string>

namespace voskletNet {

// The start of the message of a packet whose announced length is beyond any
// packet (code MalformedData).
inline constexpr const char* kPacketTooLarge = "packet too large: ";

class ConnectionError : public std::runtime_error {
public:
    enum Code : int {
        RemoteConfigurationFailed = -1,
        Generic = 0,
        ServerNotReachable = 1,
        ProxyConnectionFailed = 2,
        ServerNotAvailable = 3,
        ProxyNotAvailable = 4,
        HandshakeNotAnswered = 6,
        Incompatible = 7,
        NotHttp = 8,
        InvalidRequest = 9,
        ResourceNotAvailable = 10,
        BadGateway = 11,
        UnexpectedHttpResponse = 12,
        UnstableConnection = 13,
        ConnectionReset = 14,
        ThreadNotRunning = 100,
        Timeout = 200,
        MalformedData = 256,
    };

    ConnectionError(const std::string& message, int code, bool detail = false)
        : std::runtime_error(message)
        , m_code(code)
        , m_detail(detail)
    {
    }

    int code() const { return m_code; }
    bool detail() const { return m_detail; }
    void setDetail(bool detail) { m_detail = detail; }

private:
    int m_code;
    bool m_detail;
};

} // namespace voskletNet
