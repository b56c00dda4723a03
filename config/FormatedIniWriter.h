#pragma once
// Readable INI text for the user to paste into a scene configuration:
// comment lines, chosen keys in a chosen order, list keys as numbered groups
// and blank lines between blocks.
//
//   FormatedIniWriter writer(1);
//   writer.addRule(new CommentIniRule("Icon scale factor:"));
//   writer.addRule(new SingleEntryIniRule("SHAPES/ICON_SCALE"));
//   writer.addRule(new GroupedEntriesIniRule({"LAYER_NAME", "LAYER_FILE"}, 1, 0));
//   std::string text;
//   writer.writeToString(store, text);
//
// Rules read the store only when their lines are asked for. GUI thread only.

#include <iosfwd>
#include <string>
#include <vector>

class INIFile;

class FormatedIniRule {
public:
    virtual ~FormatedIniRule();
    // One element per output line, without line ends.
    virtual std::vector<std::string> lines(const INIFile& store) const = 0;
};

// "# " and the text.
class CommentIniRule : public FormatedIniRule {
public:
    explicit CommentIniRule(std::string text)
        : m_text(std::move(text))
    {
    }
    std::vector<std::string> lines(const INIFile& store) const override;

private:
    std::string m_text;
};

// "KEY = " and the expanded value ("" when the store lacks the key).
class SingleEntryIniRule : public FormatedIniRule {
public:
    explicit SingleEntryIniRule(std::string key)
        : m_key(std::move(key))
    {
    }
    std::vector<std::string> lines(const INIFile& store) const override;

private:
    std::string m_key;
};

// The lists of several keys as numbered groups: element i of every key
// whose list is long enough ("KEY_<firstIndex + i> = value"), then
// blankLines empty lines between groups (none after the last).
class GroupedEntriesIniRule : public FormatedIniRule {
public:
    GroupedEntriesIniRule(std::vector<std::string> keys, unsigned blankLines, unsigned firstIndex)
        : m_keys(std::move(keys))
        , m_blankLines(blankLines)
        , m_firstIndex(firstIndex)
    {
    }
    std::vector<std::string> lines(const INIFile& store) const override;

private:
    std::vector<std::string> m_keys;
    unsigned m_blankLines;
    unsigned m_firstIndex;
};

class FormatedIniWriter {
public:
    // blankLinesAfterRule empty lines follow every rule's lines, the last
    // rule's included.
    explicit FormatedIniWriter(unsigned blankLinesAfterRule);
    ~FormatedIniWriter();
    FormatedIniWriter(const FormatedIniWriter&) = delete;
    FormatedIniWriter& operator=(const FormatedIniWriter&) = delete;

    // Takes ownership of a heap-allocated rule (null is ignored).
    void addRule(FormatedIniRule* rule);

    // Each line ends with a line feed and a flush. A stream error stays in
    // the stream's state; writing goes on.
    void write(const INIFile& store, std::ostream& out) const;
    // Replaces out with the text; always true.
    bool writeToString(const INIFile& store, std::string& out) const;
    // Replaces the file as a whole (see WholeFileWriter.h): a failure
    // leaves an existing file as it was. False, with an error line, when
    // the file cannot be written.
    bool writeFile(const INIFile& store, const std::string& path) const;

private:
    std::vector<FormatedIniRule*> m_rules;
    unsigned m_blankLinesAfterRule;
};
