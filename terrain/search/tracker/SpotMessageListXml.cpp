/*
 * Converts a tracker's message list between XML text and a SpotRecordSet and keeps a copy of it
 * per tracker on disk. Stream, cache and download all end in the string overload of read, which
 * checks size and nesting before the XML reader gets the text. merge ties the parts together:
 * cache first, download second, then the union written back. Nothing is remembered between calls;
 * the caller's set carries the messages, and a failure becomes an error line and a false return.
 */
#include "terrain/search/tracker/SpotMessageListXml.h"

#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "terrain/search/tracker/SpotFinderKeys.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <istream>
#include <sstream>
#include <stdexcept>

namespace pt = boost::property_tree;

namespace {

// Used by write alone. readTimestamp spells the same layout in two halves, so both must change
// together or the cache no longer reads back.
const char* const kTimestampFormat = "yyyy-MM-dd'T'HH:mm";

void logFailure(const std::string& source, const std::string& why)
{
    logging::error() << "Error while parsing spot messagelist.\nReason: " << (source.empty() ? "" : source + ": ")
                     << why;
}

// The deepest element nesting of the document, counted without parsing it
// (comments, CDATA sections, processing instructions and declarations
// skipped; quoted attribute values may hold '>'). The XML reader descends
// once per level, so a document nested without bound must not reach it.
int nestingDepth(const std::string& text)
{
    int depth = 0, deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Searches from i. When the end mark is missing, i becomes n, the next search for '<' finds
    // nothing and the count ends.
    auto skipPast = [&](const char* end) {
        const std::size_t at = text.find(end, i);
        i = at == std::string::npos ? n : at + std::char_traits<char>::length(end);
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        // The longer prefixes are tested before the plain "<!", which would match comments and
        // CDATA sections too and stop at the first '>' inside them.
        if (text.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skipPast("?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            skipPast(">");
        } else if (text.compare(i, 2, "</") == 0) {
            --depth;
            skipPast(">");
        } else {
            // An opening tag: find its end outside quoted values.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A self-closing tag opens no level. For "<a><b/><c></c></a>" the depth goes 1 at a,
            // stays 1 at b, is 2 at c and falls back to 0, so the result is 2. A tag that never
            // ends has j equal to n and counts as an opening one.
            const bool empty = j < n && j > i + 1 && text[j - 1] == '/';
            if (!empty && ++depth > deepest)
                deepest = depth;
            i = j < n ? j + 1 : n;
        }
    }
    return deepest;
}

// Date and time of the first 16 characters; false when they do not read.
bool readTimestamp(const std::string& text, QDate& date, QTime& time)
{
    // "2013-05-21T10:37:12+0000" is cut to "2013-05-21T10:37": position 10 is the 'T', the date is
    // the 10 characters before it and the time the 5 after it.
    const QString head = QString::fromUtf8(text.data(), int(text.size())).left(16);
    if (head.size() != 16 || head[10] != QLatin1Char('T'))
        return false;
    // Date and time apart, so that a local time that a clock change skips
    // still names its minute.
    date = QDate::fromString(head.left(10), QStringLiteral("yyyy-MM-dd"));
    time = QTime::fromString(head.mid(11), QStringLiteral("HH:mm"));
    if (date.isValid() && time.isValid())
        return true;
    date = QDate();
    time = QTime();
    return false;
}

} // namespace

bool SpotMessageListXml::read(SpotRecordSet& set, std::istream& in, const std::string& source)
{
    std::string document;
    char buffer[65536];
    // The last, shorter block sets the stream's fail state but still has a count, so the count is
    // tested too; without it the tail of the document would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        document.append(buffer, std::size_t(in.gcount()));
        // Stops at most one buffer past the limit. The text is then cut short, but the overload
        // below refuses it by its size before parsing.
        if (document.size() > kMaxDocumentBytes)
            break;
    }
    return read(set, document, source);
}

bool SpotMessageListXml::read(SpotRecordSet& set, const std::string& document, const std::string& source)
{
    // The limit is 32 << 20, that is 33554432 bytes; a document of exactly that size still passes.
    if (document.size() > kMaxDocumentBytes) {
        logFailure(source, "the message list is larger than " + std::to_string(kMaxDocumentBytes) + " bytes");
        return false;
    }
    if (nestingDepth(document) > kMaxDepth) {
        logFailure(source, "the message list is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return false;
    }
    pt::ptree tree;
    // The whole text is parsed before the first insert, so a document that is not well formed
    // leaves the set untouched.
    try {
        std::istringstream in(document);
        pt::read_xml(in, tree);
    } catch (const std::exception& e) {
        logFailure(source, e.what());
        return false;
    }
    const auto root = tree.get_child_optional("messageList");
    if (!root) {
        logFailure(source, "No such node (messageList)");
        return false;
    }
    // Counts the message elements from 1, those left out included, so the number in an error line
    // is the message's place in the document.
    int index = 0;
    for (const auto& [name, message] : *root) {
        if (name != "message")
            continue;
        ++index;
        SpotRecord record;
        // get without a default throws for a missing element as well as for a number that does not
        // convert. The handler below then returns, and the records already inserted stay in the
        // set.
        try {
            record.esnName = message.get<std::string>("esnName");
            record.esn = message.get<std::string>("esn");
            record.latitude = message.get<double>("latitude");
            record.longitude = message.get<double>("longitude");
            const std::string timestamp = message.get<std::string>("timestamp");
            if (!readTimestamp(timestamp, record.date, record.firstTime)) {
                logFailure(source,
                    "message " + std::to_string(index) + ": the timestamp \"" + timestamp.substr(0, 40)
                        + "\" is no date and time; the message is left out");
                continue;
            }
            // A message read here covers a single minute, so the range starts with both ends
            // equal.
            record.lastTime = record.firstTime;
            if (const auto detail = message.get_optional<std::string>("messageDetail"))
                record.messageDetail = *detail;
            // A character reference may bring a zero byte, which no XML
            // text can hold when written back.
            const auto zero = [](const std::string& text) { return text.find('\0') != std::string::npos; };
            if (zero(record.esnName) || zero(record.esn) || zero(record.messageDetail)) {
                logFailure(source,
                    "message " + std::to_string(index) + ": a text holds a zero character; the message is left out");
                continue;
            }
        } catch (const std::exception& e) {
            logFailure(source, "message " + std::to_string(index) + ": " + e.what());
            return false;
        }
        // The set compares date and first time only, and seconds were cut off. Of two messages at
        // 10:37:12 and 10:37:50 on one day the first one read stays and the second is dropped
        // without an error line.
        set.insert(record);
    }
    return true;
}

std::string SpotMessageListXml::write(const SpotRecordSet& set)
{
    pt::ptree list;
    list.put("totalCount", set.size());
    for (const SpotRecord& record : set) {
        pt::ptree message;
        message.put("esnName", record.esnName);
        message.put("esn", record.esn);
        message.put("latitude", record.latitude);
        message.put("longitude", record.longitude);
        // Only the first time is stored. A range that was widened comes back from the cache with
        // lastTime equal to firstTime.
        const QString timestamp
            = QDateTime(record.date, record.firstTime).toString(QString::fromLatin1(kTimestampFormat));
        message.put("timestamp", timestamp.toStdString());
        if (!record.messageDetail.empty())
            message.put("messageDetail", record.messageDetail);
        // add_child appends another child of the same name; put_child would replace the message
        // before it.
        list.add_child("message", message);
    }
    pt::ptree tree;
    tree.add_child("messageList", list);
    std::ostringstream out;
    // An indent of 0 puts no white space between the elements.
    pt::write_xml(out, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    return out.str();
}

std::string SpotMessageListXml::cacheFilePath(const std::string& trackerId)
{
    if (trackerId.empty() || trackerId == "." || trackerId == "..")
        return std::string();
    // The cast matters where char is signed: a byte of a UTF-8 name such as 0xC3 would be
    // negative, fall below 0x20 and be refused.
    for (const char c : trackerId) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::string();
    }
    // Asking for the path creates the folder as a side effect, for reading too. The result of
    // mkpath is not looked at; a folder that could not be made shows when the file is opened.
    const QString folder = QDir(QString::fromStdString(getAppDataDirectory())).filePath(QStringLiteral("spotcache"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromStdString(trackerId + ".xml")).toStdString();
}

bool SpotMessageListXml::readCache(SpotRecordSet& set, const std::string& trackerId)
{
    const std::string path = cacheFilePath(trackerId);
    if (path.empty()) {
        logFailure(trackerId, "the tracker identifier names no cache file");
        return false;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logFailure(path, "cannot open the cache file: " + file.errorString().toStdString());
        return false;
    }
    // One byte more than the limit is enough for read to see that the file is too large, without
    // loading the rest.
    const QByteArray bytes = file.read(qint64(kMaxDocumentBytes) + 1);
    return read(set, std::string(bytes.constData(), std::size_t(bytes.size())), path);
}

bool SpotMessageListXml::writeCache(const SpotRecordSet& set, const std::string& trackerId)
{
    const std::string path = cacheFilePath(trackerId);
    if (path.empty()) {
        logging::error() << "SpotMessageListXml::writeCache: the tracker identifier \"" << trackerId
                         << "\" names no cache file";
        return false;
    }
    std::string document;
    try {
        document = write(set);
    } catch (const std::exception& e) {
        logging::error() << "SpotMessageListXml::writeCache: " << path << ": " << e.what();
        return false;
    }
    // Written beside the cache and put in its place at the end: a write
    // that fails leaves the cache as it was. Unbuffered, so that a write
    // the disk refuses fails here rather than in a flush that the commit
    // would not notice.
    QSaveFile file(QString::fromStdString(path));
    // The steps run left to right and stop at the first failure, so commit, which puts the new
    // file in place, is reached only when every byte was taken.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || file.write(document.data(), qint64(document.size())) != qint64(document.size()) || !file.commit()) {
        logging::error() << "SpotMessageListXml::writeCache: cannot write the cache file " << path << ": "
                         << file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    return true;
}

SpotMessageListXml::Merge SpotMessageListXml::merge(
    SpotRecordSet& set, const std::string& trackerId, const std::string& downloaded)
{
    // Read once, so that reading and writing the cache follow the same setting within one merge.
    const bool caching = spotfinder::LOCAL_CACHING_ENABLED.get();
    set.clear();
    if (caching) {
        const std::string cache = cacheFilePath(trackerId);
        // A tracker without a cache file is normal here, whereas readCache would report it as an
        // error. Its result is not needed: whatever a broken cache yielded is kept and the
        // download follows.
        if (!cache.empty() && QFile::exists(QString::fromStdString(cache)))
            readCache(set, trackerId);
    }
    // Taken after the cache and before the download, so that grew measures the download alone.
    // With 3 cached messages and a download of 5 that repeats those 3, the size goes from 3 to 5
    // and grew is true. grew can be true while whole is false, when the reading broke off after a
    // new message.
    const std::size_t before = set.size();
    Merge result;
    result.whole = read(set, downloaded, trackerId);
    // Also runs when the download broke off, storing the messages read until then with the cached
    // ones.
    if (caching)
        writeCache(set, trackerId);
    result.grew = set.size() > before;
    return result;
}
