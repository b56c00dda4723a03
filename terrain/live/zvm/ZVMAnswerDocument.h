#pragma once
// What the two parsers of the statistics answer share: the answer's text
// and its XML document, read with bounds on size and nesting so that a
// broken or hostile answer ends in a clear warning.

#include <QString>

class QByteArray;
class QDomDocument;

namespace zvm {

// Largest answer the parsers read (bytes); the download is refused beyond it.
constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

// The answer's bytes up to the first zero byte, as text (UTF-8).
QString answerText(const QByteArray& bytes);

// Reads a whole answer file; false (and a warning naming the caller) when
// it cannot be opened or is larger than kMaxAnswerBytes.
bool readAnswerFile(const QString& path, QString& text, const char* caller);

// Parses the text into the document; false (and a warning naming the
// caller and the place) when it is no well-formed XML, nests deeper than
// the answer ever does, or its document element is not "root".
bool readAnswerDocument(const QString& text, QDomDocument& document, const char* caller);

} // namespace zvm
