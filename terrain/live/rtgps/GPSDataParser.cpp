/*
 * Collects received text into lines, finds a sentence in a line and turns its fields into a token
 * for the sink. parse() buffers and cuts, parseLine() picks the parser by sentence type and tests
 * the checksum, and that parser calls split() and then one field consumer after another. The
 * consumers share m_fields and m_next, so the order of their calls has to be the order of the
 * fields in the sentence.
 */
#include "terrain/live/rtgps/GPSDataParser.h"

#include "terrain/live/rtgps/GPSDataToken.h"

#include "foundation/Log.h"
#include "foundation/ValueConversion.h"

#include <cctype>
#include <stdexcept>

namespace rtgps {

namespace {

bool isWordChar(char c)
{
    // std::isalnum() is undefined for negative values other than EOF, and a byte above 127 may be
    // negative as a plain char.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool nmeaChecksumMatches(const std::string& text, std::size_t dollar)
{
    const std::size_t star = text.find('*', dollar);
    if (star == std::string::npos)
        return true;
    // XOR of the bytes between "$" and "*", both left out. In "$GPA*56" the letters are 0x47, 0x50
    // and 0x41, which give 0x56, and the two digits give 5 * 16 + 6 = 86, the same number.
    unsigned sum = 0;
    for (std::size_t i = dollar + 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(text[i]);
    // Two hex digits, then at most blanks (a lone "\r" or "\n" included).
    const int high = star + 1 < text.size() ? hexValue(text[star + 1]) : -1;
    const int low = star + 2 < text.size() ? hexValue(text[star + 2]) : -1;
    if (high < 0 || low < 0)
        return false;
    for (std::size_t i = star + 3; i < text.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            return false;
    return unsigned(high * 16 + low) == sum;
}

// ---- field consumers ----

void GPSTokenParser::split(const std::string& text)
{
    m_fields.clear();
    m_next = 0;
    std::size_t start = 0;
    // i runs one past the last character so that the last field is closed too: "A,,B*1F" gives
    // "A", "", "B" and "1F", and an empty text gives one empty field.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || text[i] == '*') {
            m_fields.emplace_back(text, start, i - start);
            start = i + 1;
        }
    }
}

void GPSTokenParser::parseValue(GPSDataToken& token, const std::string& name)
{
    if (m_next < m_fields.size())
        token.addField(name, m_fields[m_next++]);
    else
        token.addField(name, std::string());
}

void GPSTokenParser::parseCoordinate(GPSDataToken& token, const std::string& name)
{
    // The consumers never move m_next past the end of m_fields, so the unsigned difference can't
    // wrap. A lone last field is left for the next consumer.
    if (m_fields.size() - m_next < 2) {
        token.addField(name, std::string());
        return;
    }
    const std::string& value = m_fields[m_next];
    const std::string& hemisphere = m_fields[m_next + 1];
    m_next += 2;
    const std::size_t point = value.find('.');
    // Two minute digits and at least one degree digit must stand before the point. Both fields are
    // used up already, so a bad coordinate does not shift the ones after it.
    if (point == std::string::npos || point < 3) {
        token.addField(name, std::string());
        return;
    }
    try {
        // "4630.0424" has its point at 4: the minutes are "30.0424", the degrees "46", and 30.0424
        // / 60 + 46 is about 46.500707. With "S" or "W" the result turns negative.
        const double minutes = stringToValue<double>(value.substr(point - 2));
        const double degrees = stringToValue<double>(value.substr(0, point - 2));
        double result = minutes / 60.0 + degrees;
        if (hemisphere == "S" || hemisphere == "W")
            result = -result;
        token.addField(name, valueToString<double>(result, 12));
    } catch (const std::domain_error&) {
        token.addField(name, std::string());
    }
}

void GPSTokenParser::parseValueWithUnit(GPSDataToken& token, const std::string& name)
{
    // Unlike the other consumers, this one adds no field at all when the pair is incomplete, and
    // m_next stays where it is.
    if (m_fields.size() - m_next < 2)
        return;
    token.addField(name, m_fields[m_next], m_fields[m_next + 1]);
    m_next += 2;
}

void GPSTokenParser::parseVariation(GPSDataToken& token, const std::string& name)
{
    if (m_fields.size() - m_next < 2) {
        token.addField(name, std::string());
        return;
    }
    const std::string value = m_fields[m_next];
    const std::string letter = m_fields[m_next + 1];
    m_next += 2;
    try {
        double v = stringToValue<double>(value);
        // West is stored as negative, so 3.1 with "W" becomes -3.1; other letters leave the sign
        // alone.
        if (letter == "W")
            v = -v;
        token.addField(name, valueToString<double>(v, 12));
    } catch (const std::domain_error&) {
        token.addField(name, std::string());
    }
}

GPSDataToken* GPSRMCTokenParser::parse(const std::string& text)
{
    auto* token = new GPSRMCToken;
    split(text);
    parseValue(*token, "UTC time");
    parseValue(*token, "Status");
    parseCoordinate(*token, "Latitude");
    parseCoordinate(*token, "Longitude");
    parseValue(*token, "Ground speed");
    parseValue(*token, "Track made good");
    parseValue(*token, "Date");
    parseVariation(*token, "Magnetic variation");
    parseValue(*token, "Checksum");
    return token;
}

GPSDataToken* GPSGGATokenParser::parse(const std::string& text)
{
    auto* token = new GPSGGAToken;
    split(text);
    parseValue(*token, "UTC time");
    parseCoordinate(*token, "Latitude");
    parseCoordinate(*token, "Longitude");
    for (const char* name : { "Quality indicator", "Satellites in view", "Horizontal dilution of_precision",
             "Antenna altitude above mean sea level", "Units of_antenna altitude", "Geoidial separation",
             "Units of geoidial separation", "Age", "Differential reference station ID" })
        parseValue(*token, name);
    parseValue(*token, "Checksum");
    return token;
}

GPSDataToken* GPSVTGTokenParser::parse(const std::string& text)
{
    auto* token = new GPSVTGToken;
    split(text);
    // The two tracks share one name and are told apart by their units, as are the two speeds
    // below.
    parseValueWithUnit(*token, "Track Degrees");
    parseValueWithUnit(*token, "Track Degrees");
    parseValueWithUnit(*token, "Speed");
    parseValueWithUnit(*token, "Speed");
    parseValue(*token, "Checksum");
    return token;
}

// ---- dispatcher ----

GPSDataParser::GPSDataParser(GPSTokenSink* sink)
    : m_sink(sink)
{
    addParser(std::make_unique<GPSRMCTokenParser>());
    addParser(std::make_unique<GPSGGATokenParser>());
    addParser(std::make_unique<GPSVTGTokenParser>());
}

GPSDataParser::~GPSDataParser() = default;

void GPSDataParser::addParser(std::unique_ptr<GPSTokenParser> parser)
{
    if (parser) {
        const std::string type = parser->getSentenceType();
        m_parsers[type] = std::move(parser);
    }
}

void GPSDataParser::parse(const std::string& chunk)
{
    // Only the unfinished tail of the buffer can hold a "\r" of a line end
    // that this chunk completes.
    std::size_t from = m_buffer.empty() ? 0 : m_buffer.size() - 1;
    m_buffer += chunk;
    std::size_t start = 0;
    for (std::size_t end = m_buffer.find("\r\n", from); end != std::string::npos;
         end = m_buffer.find("\r\n", start)) {
        parseLine(m_buffer.substr(start, end - start));
        start = end + 2;
    }
    // Erased once after the loop, so that start and end stay valid offsets while lines are cut.
    if (start > 0)
        m_buffer.erase(0, start);
    if (m_buffer.size() > kMaxPendingText) {
        // No line end for too long: keep at most the last 4 KiB, from the
        // first sentence start in them.
        const std::size_t dollar = m_buffer.find('$', m_buffer.size() - kMaxPendingText);
        // With 5000 bytes pending the search starts at 904; a "$" found at 4000 keeps the last
        // 1000 bytes, and without one all 5000 go.
        const std::size_t cut = dollar == std::string::npos ? m_buffer.size() : dollar;
        m_droppedBytes += cut;
        logging::warning(logging::Important) << "GPS: " << cut << " bytes of text without a line end dropped";
        m_buffer.erase(0, cut);
    }
}

void GPSDataParser::parseLine(const std::string& line)
{
    // "$GP", a run of word characters, a comma: the leftmost such place.
    for (std::size_t at = line.find("$GP"); at != std::string::npos; at = line.find("$GP", at + 1)) {
        std::size_t typeEnd = at + 3;
        while (typeEnd < line.size() && isWordChar(line[typeEnd]))
            ++typeEnd;
        // In "$GPRMC$GPGGA,..." the first type ends at a "$" instead of a comma, so the search
        // goes on and finds GGA.
        if (typeEnd >= line.size() || line[typeEnd] != ',')
            continue;
        const auto parser = m_parsers.find(line.substr(at + 3, typeEnd - at - 3));
        // The first "$GP" place with a comma decides: an unknown type ends the line, even if
        // another sentence follows in it.
        if (parser == m_parsers.end())
            return;
        if (!nmeaChecksumMatches(line, at)) {
            ++m_checksumErrors;
            logging::warning(logging::Normal) << "GPS: sentence with a wrong checksum dropped";
            return;
        }
        GPSDataToken* token = parser->second->parse(line.substr(typeEnd + 1));
        if (m_sink)
            m_sink->addToken(token);
        else
            delete token;
        return;
    }
}

} // namespace rtgps
