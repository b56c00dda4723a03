#pragma once
// Reads the lifts of a ski-pass statistics answer:
//
//   <root> ... <lifts> ... <lift idl="12" type="3" hstart="1012" hend="2005" len="2400" time="8"/>
//
// parse() gives false, creating nothing, when the text is no XML document
// or its document element is not "root"; otherwise it creates a lift table,
// hands it to the caller through out (the caller owns it) and fills it:
// empty when there is not exactly one "lifts" element (a warning). A value
// that is missing or no number of its type reads as 0; a lift with a
// negative id is skipped with a warning; a later lift of the same id
// replaces the earlier one. GUI thread only; no state.

class QString;

namespace zvm {

class ZVMLiftTable;

class ZVMLiftDataParserQt {
public:
    virtual ~ZVMLiftDataParserQt() = default;

    virtual bool parseFile(const QString& path, ZVMLiftTable** out);
    virtual bool parse(const QString& content, ZVMLiftTable** out);
};

} // namespace zvm
