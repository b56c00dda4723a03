/*
 * Converts between a list of placemarks and KML text by way of a Boost property tree. Saving
 * builds the tree, serialises it in memory and only then opens the file; loading checks the file's
 * size, takes its bytes into memory and hands them to the text reader. The reader collects
 * placemarks in a list of its own and moves them to the caller's list once the whole document has
 * been accepted. Both directions walk the LookAt values through one shared table of element names.
 */
#include "terrain/navigation/KmlCameraFile.h"

#include "foundation/Log.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace {

namespace pt = boost::property_tree;

// A camera position file is a few hundred bytes; anything near this size is
// not one.
constexpr std::uintmax_t kMaxKmlFileSize = 16u * 1024u * 1024u;

// The order must match the pointer array in kmlLookAtField: the same index picks the element name
// here and the member there.
const char* const kLookAtFields[] = { "longitude", "latitude", "altitude", "heading", "tilt", "range" };

// Gives a pointer into the caller's object, so one function serves both reading and writing. The
// index is not checked and must be 0 to 5.
double* kmlLookAtField(LookAt& lookAt, int index)
{
    double* const fields[] = { &lookAt.longitude, &lookAt.latitude, &lookAt.altitude, &lookAt.heading,
        &lookAt.tilt, &lookAt.range };
    return fields[index];
}

std::string kmlCoordinateText(double value)
{
    std::ostringstream out;
    // The classic locale guarantees a decimal point; a decimal comma would add a separator to the
    // comma-separated coordinates. Twelve significant digits turn 8.12345678901234 into
    // 8.12345678901.
    out.imbue(std::locale::classic());
    out << std::setprecision(12) << value;
    return out.str();
}

std::string kmlTrimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return std::string();
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A whole part that is a finite number.
bool kmlParseNumber(const std::string& part, double& value)
{
    const std::string text = kmlTrimmed(part);
    if (text.empty())
        return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    // Reaching the end of the text proves that nothing follows the number: "12.5" passes, while
    // "12.5m" stops at the m and is refused.
    return !in.fail() && in.eof() && std::isfinite(value);
}

// "lon,lat,alt" into latitude, longitude, altitude; anything but three
// numbers leaves the point as it is.
void kmlReadPoint(const std::string& coordinates, double point[3])
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(coordinates);
    // Empty pieces are dropped before the count, so "8.5,47.1,400," still yields three parts.
    while (std::getline(in, part, ','))
        if (!part.empty())
            parts.push_back(part);
    if (parts.size() != 3)
        return;
    double lon = 0.0, lat = 0.0, alt = 0.0;
    // All three parts are parsed before the point is touched, so a bad altitude cannot leave a
    // half-updated position.
    if (!kmlParseNumber(parts[0], lon) || !kmlParseNumber(parts[1], lat) || !kmlParseNumber(parts[2], alt))
        return;
    // The text has longitude first, the point latitude first: "8.5,47.1,400" becomes 47.1, 8.5,
    // 400.
    point[0] = lat;
    point[1] = lon;
    point[2] = alt;
}

// A name as XML 1.0 can hold it: without NUL and the other control
// characters but tab, line feed and carriage return. A reader's entity
// such as "&#0;" or a name set by hand may carry them; written as they are
// they would make the saved file unreadable.
std::string kmlXmlName(const std::string& name)
{
    std::string clean;
    clean.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // fall below 0x20; the cast keeps them.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            clean.push_back(c);
    }
    return clean;
}

// Logs the failure, hands the reason to a caller that asked for it, and returns false so that an
// error path can return this call directly.
bool kmlFail(const std::string& fileName, const std::string& why, std::string* reason)
{
    logging::error() << "Error while reading kml file: " << fileName << "\nReason: " << why;
    if (reason)
        *reason = why;
    return false;
}

} // namespace

bool saveCameraPositionKml(const KmlObjectList& objects, const std::string& fileName, std::string* reason)
{
    pt::ptree document;
    // Only the last path component is stored: "/tmp/view.kml" gives the name "view.kml".
    document.put("name", std::filesystem::path(fileName).filename().string());
    for (const auto& object : objects) {
        // Null entries are skipped too. The kind test is what makes the static_cast below valid.
        if (!object || object->kind() != kml::KmlPlacemark::Kind)
            continue;
        const auto& placemark = static_cast<const kml::KmlPlacemark&>(*object);
        pt::ptree entry;
        entry.put("name", kmlXmlName(placemark.name()));
        pt::ptree lookAt;
        // A copy, because kmlLookAtField needs a LookAt it could modify and the placemark is const
        // here.
        LookAt values = placemark.lookAt();
        for (int i = 0; i < 6; ++i)
            lookAt.add(kLookAtFields[i], *kmlLookAtField(values, i));
        entry.add_child("LookAt", lookAt);
        entry.put("Point.coordinates", kmlCoordinateText(placemark.point[1]) + "," + kmlCoordinateText(placemark.point[0])
                + "," + kmlCoordinateText(placemark.point[2]));
        // add_child appends another element of the same name; put_child would replace the previous
        // placemark and leave only the last.
        document.add_child("Placemark", entry);
    }
    pt::ptree root;
    root.add_child("kml.Document", document);

    // Serialising into memory first means that a failure here leaves an existing file untouched,
    // as the file is truncated only when it is opened below.
    std::ostringstream text;
    try {
        pt::write_xml(text, root, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    } catch (const pt::ptree_error& e) {
        logging::error() << "Could not write kml file " << fileName << ": " << e.what();
        if (reason)
            *reason = e.what();
        return false;
    }
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    const std::string bytes = text.str();
    if (out)
        out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so a late write error, such as a full disk, shows in the
    // stream state only afterwards. The test must stay behind it.
    out.close();
    if (!out) {
        const std::string why = "cannot write the file";
        logging::error() << "Could not write kml file " << fileName << ": " << why;
        if (reason)
            *reason = why;
        return false;
    }
    return true;
}

bool readCameraPositionKml(KmlObjectList& list, const std::string& text, const std::string& fileName,
    std::string* reason)
{
    pt::ptree root;
    try {
        std::istringstream in(text);
        pt::read_xml(in, root);
    } catch (const pt::xml_parser_error& e) {
        return kmlFail(fileName, e.message(), reason);
    }
    // Holds the placemarks until the whole text is accepted; an error in the third one discards
    // the first two as well.
    KmlObjectList read;
    try {
        // Other programs write a placemark with its LookAt only: the names
        // and the point are read when they are there.
        const pt::ptree& document = root.get_child("kml.Document");
        for (const auto& child : document) {
            if (child.first != "Placemark")
                continue;
            auto placemark = std::make_unique<kml::KmlPlacemark>();
            placemark->setName(kmlXmlName(child.second.get<std::string>("name", std::string())));
            const pt::ptree& lookAt = child.second.get_child("LookAt");
            for (int i = 0; i < 6; ++i) {
                // Throws ptree_bad_path when the element is missing and ptree_bad_data when its
                // text is no number. Both derive from ptree_error, so their handlers must stand
                // before the general one.
                const double value = lookAt.get<double>(kLookAtFields[i]);
                if (!std::isfinite(value))
                    return kmlFail(fileName, std::string("the LookAt value ") + kLookAtFields[i] + " is not a number",
                        reason);
                *kmlLookAtField(placemark->lookAt(), i) = value;
            }
            // Without coordinates, or with unusable ones, the new placemark's point keeps its
            // zeros; it is not filled from the LookAt.
            if (const auto coordinates = child.second.get_optional<std::string>("Point.coordinates"))
                kmlReadPoint(*coordinates, placemark->point);
            read.push_back(std::move(placemark));
        }
    } catch (const pt::ptree_bad_path& e) {
        return kmlFail(fileName, std::string("missing element: ") + e.what(), reason);
    } catch (const pt::ptree_bad_data& e) {
        return kmlFail(fileName, std::string("a value is not a number: ") + e.what(), reason);
    } catch (const pt::ptree_error& e) {
        return kmlFail(fileName, e.what(), reason);
    }
    // Nothing can be refused from here on, so the caller's existing objects stay in front and the
    // new ones follow.
    for (auto& object : read)
        list.push_back(std::move(object));
    return true;
}

bool loadCameraPositionKml(KmlObjectList& list, const std::string& fileName, std::string* reason)
{
    std::error_code error;
    // The error_code overload reports a missing file through error instead of throwing, and the
    // size is known before any content is taken into memory.
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error)
        return kmlFail(fileName, "cannot open the file: " + error.message(), reason);
    if (size > kMaxKmlFileSize)
        return kmlFail(fileName, "the file is too large for a camera position (" + std::to_string(size) + " bytes)",
            reason);
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof())
        return kmlFail(fileName, "cannot read the file", reason);
    return readCameraPositionKml(list, bytes.str(), fileName, reason);
}
