#pragma once
// What the lift-state readers share at the end of a document: a document
// that is not well-formed, or whose root is not the expected one, is no
// state table.

class QXmlStreamReader;

namespace dawo {

// Throws std::runtime_error with the reader's error and where it stands
// ("<error> (line L, column C)") when the reader has an error, else
// "No such node (<root>)" when the root was not seen; returns otherwise.
void checkFacilityDocument(const QXmlStreamReader& reader, bool rootSeen, const char* root);

} // namespace dawo
