#pragma once
// Reads the ski days of a ski-pass statistics answer:
//
//   <root> ... <days> ... <day g="2013-01-19"> ... <lift id="12" t="9:30"/>
//
// parse() gives false, creating nothing, when the text is no XML document
// or its document element is not "root"; otherwise it creates a statistic,
// hands it to the caller through out (the caller owns it) and fills it:
// with no rides when there is not exactly one "days" element (a warning),
// and without the rides of a day whose date cannot be read (a warning
// naming the date; the other days are kept). A lift id that is no unsigned
// number reads as 0; a time that is not "hours:minutes" as 0.0, minutes
// that are no number as 0. GUI thread only; no state.

class QString;

namespace zvm {

class ZVMSkiStatistic;

class ZVMStatisticDocumentParserQt {
public:
    virtual ~ZVMStatisticDocumentParserQt() = default;

    // The file's bytes up to the first zero byte, parsed; false when it
    // cannot be read.
    virtual bool parseFile(const QString& path, ZVMSkiStatistic** out);
    virtual bool parse(const QString& content, ZVMSkiStatistic** out);

    // "9:30" -> 9.5; not two parts, or a value that is no finite number of
    // hours -> 0.0.
    static float hourOf(const QString& time);
};

} // namespace zvm
