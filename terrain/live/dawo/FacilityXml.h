#pragma once
// What the lift-state readers share: walking a state table's elements
// under its root, and the end of a document that is not well-formed or
// whose root is not the expected one (then it is no state table). Any
// thread: no state of its own.
//
//   readFacilityDocument(bytes, "open_status", true,
//       [&](int depth, const QStringRef& name, const QXmlStreamAttributes& attributes) { ... },
//       [&](int depth) { ... });

#include <functional>
#include <string>

class QStringRef;
class QXmlStreamAttributes;
class QXmlStreamReader;

namespace dawo {

// Reads the document: its root (depth 1) must carry the name root, else
// std::runtime_error "No such node (<root>)"; every element below it is
// handed to startElement with its depth (2 for the root's children), its
// qualified name and its attributes, and its end to endElement (when
// given) with the same depth. Ends with checkFacilityDocument.
void readFacilityDocument(const std::string& bytes, const char* root, bool namespaceProcessing,
    const std::function<void(int depth, const QStringRef& name, const QXmlStreamAttributes& attributes)>& startElement,
    const std::function<void(int depth)>& endElement = {});

// Throws std::runtime_error with the reader's error and where it stands
// ("<error> (line L, column C)") when the reader has an error, else
// "No such node (<root>)" when the root was not seen; returns otherwise.
void checkFacilityDocument(const QXmlStreamReader& reader, bool rootSeen, const char* root);

} // namespace dawo
