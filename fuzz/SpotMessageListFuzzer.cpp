// Fuzz target: the satellite trackers' message lists. The input is one
// list's bytes, read as a download is, written as the cache file is and
// read again. Whatever it holds, the reading ends; every record has a
// valid date and time whose first and last times agree and finite
// coordinates; the written list reads back whole into the same records.

#include "fuzz/FuzzSupport.h"
#include "terrain/search/tracker/SpotMessageListXml.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("spot_message_list");

bool sameRecord(const SpotRecord& a, const SpotRecord& b)
{
    return a.esn == b.esn && a.esnName == b.esnName && a.latitude == b.latitude && a.longitude == b.longitude
        && a.date == b.date && a.firstTime == b.firstTime && a.lastTime == b.lastTime
        && a.messageDetail == b.messageDetail;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SpotRecordSet first;
    SpotMessageListXml::read(first, std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    for (const SpotRecord& r : first) {
        fuzzCheck(r.date.isValid() && r.firstTime.isValid(), "a record without date or time");
        fuzzCheck(r.firstTime == r.lastTime, "a record whose times differ");
        fuzzCheck(std::isfinite(r.latitude) && std::isfinite(r.longitude), "a coordinate that is no number");
    }
    const std::string written = SpotMessageListXml::write(first);
    SpotRecordSet second;
    fuzzCheck(SpotMessageListXml::read(second, written, "written"), "the written list does not read");
    fuzzCheck(second.size() == first.size(), "the written list reads into another number of records");
    for (auto a = first.begin(), b = second.begin(); a != first.end() && b != second.end(); ++a, ++b)
        fuzzCheck(sameRecord(*a, *b), "a record changes when written and read again");
    return 0;
}
