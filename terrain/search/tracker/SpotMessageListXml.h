#pragma once
// The message list of a satellite tracker, as the tracker service answers
// it and as the tracker's cache file holds it:
//
//   <messageList>
//     <totalCount>2</totalCount>            written, never read
//     <message>
//       <esnName>..</esnName> <esn>..</esn>
//       <latitude>47.2</latitude> <longitude>11.5</longitude>
//       <timestamp>2013-05-21T10:37:12+0000</timestamp>
//       <messageDetail>..</messageDetail>   optional
//     </message> ...
//   </messageList>
//
// Only these names are read; other elements and all attributes are
// ignored. A timestamp is read by its first 16 characters
// ("yyyy-MM-dd'T'HH:mm", local time); seconds and zone are ignored.
//
// Reading never throws. A document that cannot be read (not XML, cut
// short, another root, larger than kMaxDocumentBytes or nested deeper than
// kMaxDepth) adds nothing; a message with a missing element or a number
// that does not read ends the reading there, keeping the messages before
// it. A message whose timestamp does not read is left out and the reading
// goes on. Each problem is one error line,
//   "Error while parsing spot messagelist.\nReason: <source>: <why>".
//
// The cache file of a tracker is "<identifier>.xml" in the folder
// "spotcache" of the per-user application-data folder. It is replaced as a
// whole (never left half-written); a cache that cannot be written is an
// error line and writeCache returns false, the file as it was.
//
// GUI thread only.

#include "terrain/search/tracker/SpotRecord.h"

#include <cstddef>
#include <iosfwd>
#include <string>

class SpotMessageListXml {
public:
    static constexpr std::size_t kMaxDocumentBytes = std::size_t(32) << 20;
    static constexpr int kMaxDepth = 64;

    // Parses the stream and inserts its messages into the set. source names
    // the stream (the tracker or the file) in error lines. True when the
    // whole document was read.
    static bool read(SpotRecordSet& set, std::istream& in, const std::string& source = std::string());
    static bool read(SpotRecordSet& set, const std::string& document, const std::string& source = std::string());

    // The document of the set: "totalCount" and the messages in set order.
    static std::string write(const SpotRecordSet& set);

    // The tracker's cache file read into the set; false (an error line)
    // when it is missing or broken or the identifier names no plain file.
    static bool readCache(SpotRecordSet& set, const std::string& trackerId);
    // The set written as the tracker's cache file, replacing it.
    static bool writeCache(const SpotRecordSet& set, const std::string& trackerId);

    // What merging a downloaded list gave: whether the whole download was
    // read, and whether it brought messages the set did not hold before.
    struct Merge {
        bool whole = false;
        bool grew = false;
    };
    // The tracker's list as the tracker panel shows it: the set is emptied;
    // with SPOTFINDER/LOCAL_CACHING_ENABLED the cache file, when there is
    // one, is read into it first (a cached message wins over a downloaded
    // one of the same minute), then the download is read, then the cache is
    // written (a cache that cannot be written is an error line; the merge
    // goes on).
    static Merge merge(SpotRecordSet& set, const std::string& trackerId, const std::string& downloaded);

    // The cache file's path: "<app data>/spotcache/<identifier>.xml"; the
    // folder is created when missing. Empty for an identifier that is empty,
    // "." or "..", or holds a path separator or a control character (an
    // identifier never leads outside the folder).
    static std::string cacheFilePath(const std::string& trackerId);
};
