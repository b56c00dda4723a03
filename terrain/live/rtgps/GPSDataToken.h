#pragma once
// One NMEA 0183 sentence as a named record: the sentence type ("RMC",
// "GGA", "VTG") and its fields by name, each a (unit, value) pair of texts.
// A field name may occur more than once (VTG keeps two courses and two
// speeds); equal names keep their arrival order. Values are the received
// text, except coordinates, which hold signed decimal degrees as text
// (south and west negative).
//
//   Vector3d p; bool hasHeight;
//   if (token->getPosition(p, hasHeight)) ...   // (latitude, longitude, height)
//
// A fix the receiver marks void (RMC status "V", GGA quality "0") keeps all
// its fields but gives no position.
//
// Tokens are made by the sentence parsers (GPSDataParser.h) and owned by the
// token store; GUI thread only.

#include "foundation/Vector.h"

#include <map>
#include <string>
#include <utility>

namespace rtgps {

// (field name, unit letter) -> what the unit means; a missing pair gives "".
class GPSUnitNames {
public:
    static const std::string& describe(const std::string& field, const std::string& unit);
};

class GPSDataToken {
public:
    // (unit, value)
    using Field = std::pair<std::string, std::string>;
    using Fields = std::multimap<std::string, Field>;

    explicit GPSDataToken(const std::string& name) : m_name(name) { }
    virtual ~GPSDataToken() = default;
    GPSDataToken(const GPSDataToken&) = delete;
    GPSDataToken& operator=(const GPSDataToken&) = delete;

    virtual std::string getName() const { return m_name; }
    virtual bool isValid() const { return !m_name.empty(); }
    // (latitude, longitude[, height]) into point; false when the token has
    // no position (the point is then left alone).
    virtual bool getPosition(Vector3d& point, bool& hasHeight) const;
    virtual std::string getTimeString() const { return std::string(); }
    // One line per field, each ended by a line feed; never the checksum.
    virtual std::string toString() const { return std::string(); }
    // |value| with 12 significant digits, a blank and the hemisphere letter;
    // "" for an empty value.
    virtual std::string formatCoordinate(const std::string& value, bool isLatitude) const;

    void addField(const std::string& name, const std::string& value, const std::string& unit = std::string());
    std::string getValue(const std::string& name, const std::string& defaultValue = std::string()) const;
    // "name value\n" (the value empty when absent).
    std::string formatField(const std::string& name) const;
    // Both coordinates present: point.x latitude, point.y longitude; true.
    bool getLatLon(Vector3d& point) const;
    const Fields& fields() const { return m_fields; }

private:
    std::string m_name;
    Fields m_fields;
};

class GPSRMCToken : public GPSDataToken {
public:
    GPSRMCToken() : GPSDataToken("RMC") { }
    bool getPosition(Vector3d& point, bool& hasHeight) const override;
    std::string getTimeString() const override;
    std::string toString() const override;
};

class GPSGGAToken : public GPSDataToken {
public:
    GPSGGAToken() : GPSDataToken("GGA") { }
    bool getPosition(Vector3d& point, bool& hasHeight) const override;
    std::string getTimeString() const override;
    std::string toString() const override;
};

class GPSVTGToken : public GPSDataToken {
public:
    GPSVTGToken() : GPSDataToken("VTG") { }
    std::string toString() const override;
};

} // namespace rtgps
