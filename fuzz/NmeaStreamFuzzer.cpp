// Fuzz target: NMEA text as a receiver delivers it, in chunks. The input is
// a row of chunks, each one length byte and that many bytes of text (the
// last chunk takes what is left), handed to the sentence dispatcher one by
// one, as the reader thread's events hand them over; the tokens go to a
// store that a track follows. Whatever the text, each parse ends; the text
// kept for the next chunk stays within its bound; every token is one of
// the three sentence types and answers its queries; the track's points
// come from tokens with a position, its window and ids stay in range. Text
// too short to be cut back gives the same tokens in one chunk as in many.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/rtgps/GPSDataParser.h"
#include "terrain/live/rtgps/GPSDataToken.h"
#include "terrain/live/rtgps/GPSTokenStore.h"
#include "terrain/live/rtgps/RtgpsShapefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const fuzzsupport::Check fuzzCheck("nmea_stream");

std::string describe(const rtgps::GPSTokenStore& store)
{
    std::string out;
    for (int i = 0; i < store.size(); ++i) {
        const rtgps::GPSDataToken* token = store.tokenAt(i);
        out += token->getName();
        for (const auto& field : token->fields())
            out += "|" + field.first + "=" + field.second.first + ":" + field.second.second;
        out += "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> chunks;
    std::string whole;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        chunks.emplace_back(reinterpret_cast<const char*>(data) + at + 1, n);
        whole += chunks.back();
        at += 1 + n;
    }

    rtgps::GPSTokenStore store;
    rtgps::GPSDataParser parser(&store);
    rtgps::RtgpsDataPort attributes(nullptr, &store);
    rtgps::RtgpsGeometryPort track(&attributes, &store);
    rtgps::RtgpsMultiGeometryPort points(&track);
    attributes.setGeometryPort(&points);
    for (const std::string& chunk : chunks) {
        parser.parse(chunk);
        fuzzCheck(parser.pendingBytes() <= rtgps::GPSDataParser::kMaxPendingText, "unfinished text beyond its bound");
    }

    int withPosition = 0;
    for (int i = 0; i < store.size(); ++i) {
        const rtgps::GPSDataToken* token = store.tokenAt(i);
        const std::string name = token->getName();
        fuzzCheck(name == "RMC" || name == "GGA" || name == "VTG", "a token of an unknown sentence type");
        fuzzCheck(store.tokenAt(i - store.size()) == token, "negative index not counted from the end");
        Vector3d p(0, 0, 0);
        bool hasHeight = false;
        if (token->getPosition(p, hasHeight))
            ++withPosition;
        (void)token->toString();
        (void)token->getTimeString();
    }
    fuzzCheck(int(track.points().size()) == withPosition, "a track point for each token with a position");
    for (int limit : { -1, 1, 10 }) {
        track.setPointLimit(limit);
        const int v = track.getNumPoints();
        fuzzCheck(v == (limit < 0 ? withPosition : std::min(withPosition, limit)), "a wrong visible window");
        fuzzCheck(points.getNumParts() == v, "parts and visible points differ");
        for (int i = -1; i <= v; ++i) {
            const int id = track.getPointTag(i);
            fuzzCheck((i < 0 || i >= v) ? id == -1 : (id >= 0 && id < store.size()), "a point id out of range");
            if (id >= 0)
                (void)attributes.getTooltipText(id);
        }
    }

    if (whole.size() <= rtgps::GPSDataParser::kMaxPendingText) {
        rtgps::GPSTokenStore once;
        rtgps::GPSDataParser oneChunk(&once);
        oneChunk.parse(whole);
        fuzzCheck(describe(once) == describe(store), "the tokens depend on where the text is cut");
        fuzzCheck(oneChunk.checksumErrors() == parser.checksumErrors(), "checksum errors depend on the cuts");
    }
    return 0;
}
