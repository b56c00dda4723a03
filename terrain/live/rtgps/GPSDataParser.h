#pragma once
// NMEA 0183 text to sentence tokens. The dispatcher takes the received text
// in chunks of any length, cuts it into lines at "\r\n" (a line may span
// chunks), finds "$GP<type>,<fields>" anywhere in a line and hands the
// fields to the parser of that type; each finished token goes to the sink.
// Other talkers ("$GN..."), other types ("GSV", ...) and lines without a
// sentence are ignored.
//
//   GPSDataParser parser(&store);     // store: a GPSTokenSink
//   parser.parse("$GPRMC,124242.031,A,4630.0424,N,...*3E\r\n");
//
// Damaged input is kept out of the track and counted: a sentence whose
// checksum ("*HH" after the fields) does not match its text is dropped;
// unfinished text beyond 4 KiB (a stream without line ends) is cut back to
// its next "$" with a warning. A sentence without "*" is taken as it is.
//
// GUI thread only: the reader thread posts the text (ComportReader.h).

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rtgps {

class GPSDataToken;

// Where finished tokens go; takes ownership of each.
class GPSTokenSink {
public:
    virtual ~GPSTokenSink() = default;
    virtual void addToken(GPSDataToken* token) = 0;
};

class GPSTokenParser {
public:
    virtual ~GPSTokenParser() = default;
    // The text after "$GP<type>," (fields, "*", checksum) as a new token,
    // owned by the caller; never fails: missing fields are empty.
    virtual GPSDataToken* parse(const std::string& text) = 0;
    virtual std::string getSentenceType() const = 0;

protected:
    // Splits at every "," and "*", keeping empty fields.
    void split(const std::string& text);
    void parseValue(GPSDataToken& token, const std::string& name);
    // ddmm.mmmm / dddmm.mmmm and the hemisphere letter to signed degrees.
    void parseCoordinate(GPSDataToken& token, const std::string& name);
    void parseValueWithUnit(GPSDataToken& token, const std::string& name);
    // Decimal degrees and "E"/"W".
    void parseVariation(GPSDataToken& token, const std::string& name);

    std::vector<std::string> m_fields;
    std::size_t m_next = 0;
};

class GPSRMCTokenParser : public GPSTokenParser {
public:
    GPSDataToken* parse(const std::string& text) override;
    std::string getSentenceType() const override { return "RMC"; }
};

class GPSGGATokenParser : public GPSTokenParser {
public:
    GPSDataToken* parse(const std::string& text) override;
    std::string getSentenceType() const override { return "GGA"; }
};

class GPSVTGTokenParser : public GPSTokenParser {
public:
    GPSDataToken* parse(const std::string& text) override;
    std::string getSentenceType() const override { return "VTG"; }
};

class GPSDataParser {
public:
    // Unfinished text kept at most (bytes).
    static constexpr std::size_t kMaxPendingText = 4096;

    explicit GPSDataParser(GPSTokenSink* sink);
    ~GPSDataParser();
    GPSDataParser(const GPSDataParser&) = delete;
    GPSDataParser& operator=(const GPSDataParser&) = delete;

    void parse(const std::string& chunk);
    // Files the parser under its sentence type (replacing one there).
    void addParser(std::unique_ptr<GPSTokenParser> parser);

    // What was turned away so far.
    std::size_t checksumErrors() const { return m_checksumErrors; }
    std::size_t droppedBytes() const { return m_droppedBytes; }
    std::size_t pendingBytes() const { return m_buffer.size(); }

private:
    void parseLine(const std::string& line);

    std::string m_buffer;
    GPSTokenSink* m_sink;
    std::map<std::string, std::unique_ptr<GPSTokenParser>> m_parsers;
    std::size_t m_checksumErrors = 0;
    std::size_t m_droppedBytes = 0;
};

// Whether the sentence starting at text[dollar] ("$...*HH") has a checksum
// that matches, or none at all.
bool nmeaChecksumMatches(const std::string& text, std::size_t dollar);

} // namespace rtgps
