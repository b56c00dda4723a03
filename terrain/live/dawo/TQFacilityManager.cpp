/*
 * Fetches an XML table of lift and slope states, stores it in a map under the facility ids and
 * answers lookups from that map. start() hands the downloaded text to readStates(), which first
 * collects the raw attribute strings in a Table and converts them only while storing. Text that is
 * not well-formed therefore leaves the map as it was, while a bad value stops the storing midway.
 * getState() reads only the map, so start() or readStates() has to run first.
 */
#include "terrain/live/dawo/TQFacilityManager.h"

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "terrain/live/dawo/DawoKeys.h"
#include "terrain/live/dawo/FacilityStateDownloader.h"
#include "terrain/live/dawo/FacilityXml.h"
#include "terrain/live/dawo/TQObjectAttributes.h"

#include <QXmlStreamReader>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace dawo {

namespace tqtable {

constexpr const char* kParseError = "Error while parsing tq facility state table.\nReason: ";

// The flags tell a missing attribute from an empty one, since both give an empty string: without
// "gid" store() reports a missing node, with gid="" a failed conversion.
struct Facility {
    bool hasOpen = false;
    bool hasGid = false;
    std::string open;
    std::string gid;
};

struct Table {
    bool hasLifts = false;
    bool hasSlopes = false;
    std::vector<Facility> lifts;
    std::vector<Facility> slopes;
};

// The facilities of the root's first "lifts" and first "slopes" in
// document order; throws with the reader's text when the document is not
// well-formed or its root is another.
Table readTable(const std::string& text)
{
    Table table;
    // 0 outside, 1 in the first "lifts", 2 in the first "slopes".
    int section = 0;
    readFacilityDocument(
        text, "open_status", true,
        [&](int depth, const QStringRef& name, const QXmlStreamAttributes& attributes) {
            // The root is depth 1, its sections 2 and their facilities 3. A second "lifts" fails
            // the flag test and leaves section at 0, so its children are skipped.
            if (depth == 2 && name == QLatin1String("lifts") && !table.hasLifts) {
                table.hasLifts = true;
                section = 1;
            } else if (depth == 2 && name == QLatin1String("slopes") && !table.hasSlopes) {
                table.hasSlopes = true;
                section = 2;
            } else if (depth == 3
                && ((section == 1 && name == QLatin1String("lift"))
                    || (section == 2 && name == QLatin1String("slope")))) {
                Facility f;
                f.hasOpen = attributes.hasAttribute(QLatin1String("open"));
                f.hasGid = attributes.hasAttribute(QLatin1String("gid"));
                f.open = attributes.value(QLatin1String("open")).toString().toStdString();
                f.gid = attributes.value(QLatin1String("gid")).toString().toStdString();
                (section == 1 ? table.lifts : table.slopes).push_back(std::move(f));
            }
        },
        [&](int depth) {
            if (depth == 2)
                section = 0;
        });
    return table;
}

// The whole text as one number (white space around it allowed) within
// [min, max]; throws naming the attribute otherwise.
long long number(const std::string& text, const char* attribute, long long min, long long max)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    const std::string trimmed = text.substr(begin, end - begin);
    // The digits are checked by hand because strtoll would stop quietly at the first odd
    // character. "+7" and "-1" pass; "", "-", "1.5" and "12a" do not.
    bool digits = !trimmed.empty();
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(i == 0 && (c == '-' || c == '+') && trimmed.size() > 1))
            digits = false;
    }
    // strtoll tells an overflow through errno but never clears it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const long long value = digits ? std::strtoll(trimmed.c_str(), nullptr, 10) : 0;
    // The range check catches what fits a long long but not the target type: 4294967296 is refused
    // for "gid". The message quotes at most 40 characters of the text.
    if (!digits || errno == ERANGE || value < min || value > max)
        throw std::runtime_error(std::string("conversion of data to the type of <xmlattr>.") + attribute + " failed: \""
            + text.substr(0, 40) + "\"");
    return value;
}

// Converts and stores one facility at a time, so a throw keeps those before it. "open" is examined
// before "gid"; a facility lacking both is reported for "open".
void store(std::map<std::uint32_t, FacilityState>& states, const std::vector<Facility>& facilities, int kind)
{
    for (const Facility& f : facilities) {
        if (!f.hasOpen)
            throw std::runtime_error("No such node (<xmlattr>.open)");
        const long long open = number(f.open, "open", INT32_MIN, INT32_MAX);
        if (!f.hasGid)
            throw std::runtime_error("No such node (<xmlattr>.gid)");
        const auto gid = std::uint32_t(number(f.gid, "gid", 0, UINT32_MAX));
        // An integer such as 2 or -1 is no error: it is stored as Unknown, and the gid still gets
        // an entry.
        const int status = open == 1 ? Open : open == 0 ? Closed : Unknown;
        // Assignment lets the last facility of a gid win, within one list as well as across lists
        // and repeated calls.
        states[gid] = FacilityState(status, kind);
    }
}

} // namespace tqtable

TQFacilityManager::TQFacilityManager(const std::string& urlFormat, std::uint32_t areaId)
    : m_areaId(areaId)
    , m_urlFormat(urlFormat)
    , m_timeoutMs(keys::tqTimeoutMs.get())
{
}

void TQFacilityManager::start()
{
    FacilityStateDownloader downloader(m_urlFormat);
    downloader.setTimeout(m_timeoutMs);
    std::string text;
    if (!downloader.download(m_areaId, text)) {
        // A download that leaves no failure record ends here without a report.
        if (downloader.lastFailure() && m_failed)
            m_failed(*downloader.lastFailure());
        return;
    }
    // readStates() has to stand first: with the operands swapped, a manager without a failure
    // report would never parse its table.
    if (readStates(text) || !m_failed)
        return;
    // An error page fails in the parse: the service said it could not.
    FacilityFailure failure;
    // An error page sent with status 503 counts as Unreachable, a broken table sent with 200 as
    // BadAnswer.
    failure.kind = downloader.lastStatus() >= 400 ? ServiceFailure::Unreachable : ServiceFailure::BadAnswer;
    std::string error;
    failure.url = downloader.queryUrl(m_areaId, error);
    m_failed(failure);
}

bool TQFacilityManager::readStates(const std::string& text)
{
    try {
        if (text.size() > kMaxDocumentBytes)
            throw std::runtime_error("the table is larger than " + std::to_string(kMaxDocumentBytes) + " bytes");
        const tqtable::Table table = tqtable::readTable(text);
        if (!table.hasLifts)
            throw std::runtime_error("No such node (open_status.lifts)");
        // The lifts are stored before the slopes are looked for, so a table without "slopes"
        // returns false yet keeps its lifts.
        tqtable::store(m_states, table.lifts, Lift);
        if (!table.hasSlopes)
            throw std::runtime_error("No such node (open_status.slopes)");
        tqtable::store(m_states, table.slopes, Slope);
    } catch (const std::exception& e) {
        logging::error() << tqtable::kParseError << e.what();
        return false;
    }
    return true;
}

FacilityState TQFacilityManager::getState(shp::SHPObjectDataPort* port)
{
    const std::unique_ptr<TQObjectAttributes> attributes(TQObjectAttributes::create(port));
    if (!attributes || !attributes->showsState())
        return FacilityState();
    // find() instead of operator[] keeps a query from adding empty entries to the map.
    const auto found = m_states.find(attributes->getGid());
    return found == m_states.end() ? FacilityState() : found->second;
}

} // namespace dawo
