#pragma once
// The update list "updates.xml" of the update server and the names derived
// from the addresses in it.
//
// The list is an XML document: the first element "updates" anywhere in it
// holds one element "update" per update (at any depth below it), read from
// its attributes "version", "name", "date", "url", "size" and, where the
// server names one, "sha256" (the file's SHA-256 in hexadecimal). Missing
// attributes give empty texts and size 0.
//
// No state; any thread.

#include "config/UserUpdateSettings.h"

#include <string>
#include <vector>

class QByteArray;

namespace updatelist {

// Lists larger than this are refused (a real list holds a few updates).
constexpr long long kMaxListBytes = 1 << 20;
// Documents nested deeper than this are refused.
constexpr int kMaxDepth = 64;

// Reads the list from its bytes; false with the reason when they are not a
// well-formed document within the limits above (out is then empty). A
// well-formed document without "updates" gives an empty list.
bool readUpdateList(const QByteArray& bytes, std::vector<UpdateRecord>& out, std::string& error);

// Reads the list file; every failure is logged ("Update Fehler! ...") and
// gives an empty list.
std::vector<UpdateRecord> parseUpdateList(const std::string& path);

// The local name of an update file: the last segment of the address's path,
// percent-decoded. Empty (refused) when the address has no such segment or
// the segment is ".", "..", holds a separator ("/" or "\"), a control
// character, or is the list's own name "updates.xml".
std::string updateFileName(const std::string& url);

// The address as it may appear in a log: without the user name and
// password it may carry.
std::string loggableUrl(const std::string& url);

// The text with the user name and password removed from every address in
// it ("scheme://user:password@host" becomes "scheme://host"), for messages
// of the network layer that quote the address they failed on.
std::string withoutCredentials(const std::string& text);

// Whether a SHA-256 text (64 hexadecimal digits, either case) is usable.
bool isSha256Text(const std::string& text);

} // namespace updatelist
