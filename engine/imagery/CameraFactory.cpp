/*
 * Turns camera lists, external parameter files and single typed records into photographs with
 * position, orientation and camera model. A list passes from readCameraList to its format's opener
 * and on to a text reader, which parses records, asks readDefinition for the camera and multiplies
 * the rotations in that format's order. readDefinition keeps its results in m_cameras, so a
 * section is parsed once per factory. Parameter files carry their own camera data, but share
 * readConfigText with the definition file. A record that does not parse is skipped; a missing
 * shared camera ends a BINGO or DLR list before its lines are read.
 */
#include "engine/imagery/CameraFactory.h"

#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"

#include "foundation/PrintableBytes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <locale>
#include <cctype>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace photo {

namespace {

// Bounds the magnitude of all six definition values, and of the focal length and principal point
// of a parameter file. The lower bound below holds for sizes only: an angle or principal point may
// be zero or negative.
const double kLargestCameraValue = 1e6;
const double kSmallestCameraSize = 1e-3;

// Section names joined into keys: a comma or a "*" in one is refused, as
// the files written for the camera lists never hold them.
bool usableInOptionName(const std::string& text)
{
    // An empty name is refused too, so parseCameraDefinition tests the serial only when there is
    // one: an empty serial is allowed and means the section of the type alone.
    return text.find(',') == std::string::npos && text.find('*') == std::string::npos && !text.empty();
}

// What a key's value must be.
enum class ValueKind { Text, Integer, Number };

struct KeyDefinition {
    std::string name;
    ValueKind kind;
};

// A key or value of the file as a message may hold it.
std::string shown(const std::string& text) { return logging::printable(text, 80); }

std::string trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    // Without this a text of blanks alone would make substr start at npos and throw.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The whole text as a number of the kind; false when it is none.
bool parseValue(const std::string& text, ValueKind kind, double* number, int* integer)
{
    if (kind == ValueKind::Number) {
        // The spellings of infinity and not-a-number that the definitions
        // have always been read with; whether such a value is usable is the
        // camera's check, which names the key.
        std::string word = text;
        // The sign is noted before it is erased, so "-INF" is compared as "inf" and still gives
        // minus infinity.
        const bool negative = !word.empty() && word.front() == '-';
        if (!word.empty() && (word.front() == '-' || word.front() == '+'))
            word.erase(0, 1);
        std::transform(word.begin(), word.end(), word.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "inf" || word == "infinity") {
            *number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return true;
        }
        if (word == "nan") {
            *number = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    bool read = false;
    if (kind == ValueKind::Integer)
        read = static_cast<bool>(in >> *integer);
    else
        read = static_cast<bool>(in >> *number);
    // Nothing may follow the number: "1.5" as an integer reads 1 and stops at the point, so it is
    // refused, and so is "12 34". An empty text already fails in the extraction.
    return read && in.peek() == std::char_traits<char>::eof();
}

// The values of a configuration text ("key = value" lines, "[section]"
// lines prefixing the keys after them with "section.", "#" comments): the
// keys asked for, each checked against its kind. A key not asked for is
// passed over when unknownAllowed and refused otherwise; a key given twice,
// a value that is not of its kind and a line of another form are refused.
// Throws std::runtime_error with the reason, which names the key or the
// line in printable form. Each line is read once: no text of the file is
// ever taken for a pattern.
std::map<std::string, std::string> readConfigText(
    std::istream& in, const std::vector<KeyDefinition>& keys, bool unknownAllowed)
{
    std::map<std::string, std::string> values;
    std::string prefix;
    for (std::string line; std::getline(in, line);) {
        // The comment is cut before the line is split, so a "#" inside a value ends that value.
        const std::size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.erase(comment);
        line = trimmed(line);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // The prefix is replaced, not extended, so sections do not nest. "[A.1]" and "[A.1.]"
            // both give "A.1.", as the dot is added only where it is missing. One character cannot
            // match both brackets, so size() - 2 does not wrap.
            prefix = line.substr(1, line.size() - 2);
            if (prefix.empty() || prefix.back() != '.')
                prefix += '.';
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error("the options configuration file contains an invalid line '" + shown(line) + "'");
        const std::string name = prefix + trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        const auto key = std::find_if(
            keys.begin(), keys.end(), [&name](const KeyDefinition& definition) { return definition.name == name; });
        if (key == keys.end()) {
            // Keys not asked for leave here, before the checks for repetition and kind, so the
            // values of other sections cannot make the text unreadable.
            if (unknownAllowed)
                continue;
            throw std::runtime_error("unrecognised option '" + shown(name) + "'");
        }
        if (values.count(name))
            throw std::runtime_error("option '" + shown(name) + "' cannot be specified more than once");
        double number = 0.0;
        int integer = 0;
        if (key->kind != ValueKind::Text && !parseValue(value, key->kind, &number, &integer))
            throw std::runtime_error(
                "the argument ('" + shown(value) + "') for option '" + shown(name) + "' is invalid");
        values[name] = value;
    }
    return values;
}

std::string missingKey(const std::string& key) { return "the option '" + shown(key) + "' is required but missing"; }

// Ignores parseValue's result and so relies on readConfigText having checked the key as a Number.
// at() throws for an absent key, so the caller tests for presence first.
double numberValue(const std::map<std::string, std::string>& values, const std::string& key)
{
    double number = 0.0;
    int integer = 0;
    parseValue(values.at(key), ValueKind::Number, &number, &integer);
    return number;
}

int integerValue(const std::map<std::string, std::string>& values, const std::string& key)
{
    double number = 0.0;
    int integer = 0;
    parseValue(values.at(key), ValueKind::Integer, &number, &integer);
    return integer;
}

// The 3x3 rotation (rows) as a quaternion.
Quaternion quaternionFromRows(const double r[9])
{
    // The entries are r[3 * row + column] and the quaternion is built as w, x, y, z. Each branch
    // first finds a component that is well away from zero, because s, four times that component,
    // divides the others. For the identity the trace is 3, s is 4 and w is 1.
    const double trace = r[0] + r[4] + r[8];
    Quaternion q;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q = Quaternion(0.25 * s, (r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s);
    } else if (r[0] > r[4] && r[0] > r[8]) {
        // A half turn about x has the diagonal 1, -1, -1 and the trace -1: the first branch's root
        // would be 0, while here s is 4 and x is 1.
        const double s = std::sqrt(1.0 + r[0] - r[4] - r[8]) * 2.0;
        q = Quaternion((r[7] - r[5]) / s, 0.25 * s, (r[1] + r[3]) / s, (r[2] + r[6]) / s);
    } else if (r[4] > r[8]) {
        const double s = std::sqrt(1.0 + r[4] - r[0] - r[8]) * 2.0;
        q = Quaternion((r[2] - r[6]) / s, (r[1] + r[3]) / s, 0.25 * s, (r[5] + r[7]) / s);
    } else {
        const double s = std::sqrt(1.0 + r[8] - r[0] - r[4]) * 2.0;
        q = Quaternion((r[3] - r[1]) / s, (r[2] + r[6]) / s, (r[5] + r[7]) / s, 0.25 * s);
    }
    return q.normalized();
}

// The numbers of a matrix or vector text: ";", "[" and "]" count as blanks.
bool readNumbers(std::string text, double* out, int count)
{
    // The separators are only blanked, so row breaks are not checked: "1 0 0; 0 1 0; 0 0 1" and
    // nine plain numbers read alike. Numbers beyond count are not looked at.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == ';' || c == '[' || c == ']'; }, ' ');
    std::istringstream in(text);
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i]))
            return false;
    return true;
}

} // namespace

CameraDefinition parseCameraDefinition(std::istream& in, const std::string& type, const std::string& serial)
{
    CameraDefinition result;
    // Both names go into keys, so they are checked before a key is built. The status keeps its
    // default, Unreadable, which sends readDefinition to the built-in values with this message as
    // the reason.
    if (!usableInOptionName(type) || (!serial.empty() && !usableInOptionName(serial))) {
        result.message = "the camera type '" + type + "' or serial '" + serial + "' cannot name a section";
        return result;
    }
    // Type "UltraCam Xp" with serial "1234" gives keys such as "UltraCam Xp.1234.focalLength", but
    // "UltraCam Xp.focalWidth" for the sensor size.
    const std::string section = serial.empty() ? type : type + "." + serial;
    // In the order the values are looked for.
    const std::string keys[6] = { section + ".rotAngle", section + ".principalPointY", section + ".principalPointX",
        section + ".focalLength", type + ".focalHeight", type + ".focalWidth" };
    try {
        std::vector<KeyDefinition> definitions;
        for (const std::string& key : keys)
            definitions.push_back({ key, ValueKind::Number });
        // Keys of other cameras are allowed, but a malformed line anywhere in the text throws and
        // makes this section unreadable as well.
        const std::map<std::string, std::string> values = readConfigText(in, definitions, true);
        double found[6] = {};
        for (int i = 0; i < 6; ++i) {
            if (!values.count(keys[i])) {
                result.status = CameraDefinition::Missing;
                result.message = missingKey(keys[i]);
                return result;
            }
            found[i] = numberValue(values, keys[i]);
            // Millimetres and degrees of a real camera: sizes positive, and
            // nothing so large or small that the frustum overflows.
            const bool size = i >= 3;
            // Infinity and not-a-number pass parseValue and are stopped here. A rotation of -90 is
            // usable, a focal length of 0 is not.
            const bool usable = std::isfinite(found[i]) && std::fabs(found[i]) <= kLargestCameraValue
                && (!size || found[i] >= kSmallestCameraSize);
            if (!usable) {
                result.message = "the value of '" + keys[i] + "' is not usable: "
                    + (size ? "a positive size in millimetres is needed" : "a number of millimetres or degrees is needed");
                return result;
            }
        }
        // The indices follow the order of keys; a change there must be repeated here and in the
        // test i >= 3.
        result.rotationAngle = found[0];
        result.principalPointY = found[1];
        result.principalPointX = found[2];
        result.focalLength = found[3];
        result.focalHeight = found[4];
        result.focalWidth = found[5];
        result.status = CameraDefinition::Found;
    } catch (const std::exception& e) {
        result.status = CameraDefinition::Unreadable;
        result.message = e.what();
    }
    return result;
}

const char* const CameraFactory::externalDescription = "External Description";

CameraFactory::CameraFactory(std::string definitionFile, std::string cameraType)
    : m_cameraType(std::move(cameraType))
    , m_definitionFile(std::move(definitionFile))
{
}

CameraFactory::~CameraFactory() = default;

PhotographFactory::PhotographFactory(std::string definitionFile, std::string cameraType)
    : CameraFactory(std::move(definitionFile), std::move(cameraType))
{
}

std::vector<std::string> CameraFactory::listFormats()
{
    // readCameraList and readCameraListText compare with these same texts; a format added here
    // needs a branch in both, or choosing it throws.
    return { "BINGO", "DLR Camera List", "Aerowest Camera List", "BSF Camera List" };
}

std::vector<std::string> CameraFactory::cameraTypes()
{
    return { "UltraCam D", "UltraCam X", "UltraCam Xp", "DigiCAM Oblique", "AOS" };
}

const PinholeCamera* CameraFactory::readDefinition(const std::string& type, const std::string& serial)
{
    const std::string section = serial.empty() ? type : type + "." + serial;
    const auto cached = m_cameras.find(section);
    // A null found here is a result too: an earlier lookup failed, and returning it avoids reading
    // the file and printing the messages again.
    if (cached != m_cameras.end())
        return cached->second;

    ++m_definitionReads;
    CameraDefinition definition;
    std::ifstream file(m_definitionFile);
    // The status stays at its default, Unreadable, so the switch goes on to the built-in values.
    if (!file)
        definition.message = "the file cannot be opened";
    else
        definition = parseCameraDefinition(file, type, serial);

    const PinholeCamera* camera = nullptr;
    switch (definition.status) {
    case CameraDefinition::Found:
        camera = CameraStore::instance().pinhole(type, serial, definition.focalLength, definition.focalWidth,
            definition.focalHeight, definition.principalPointX, definition.principalPointY, definition.rotationAngle);
        break;
    case CameraDefinition::Missing:
        std::cerr << "I did not find the required entry: \"" << definition.message
                  << "\" in definition file: " << m_definitionFile << std::endl
                  << "I will try hard-coded values instead." << std::endl;
        camera = PinholeCamera::builtinParameters(type, serial);
        break;
    case CameraDefinition::Unreadable:
        std::cerr << "The camera definition file '" << m_definitionFile
                  << "' could not be read, using hardcoded values." << std::endl
                  << "\tReason: " << definition.message << std::endl;
        camera = PinholeCamera::builtinParameters(type, serial);
        break;
    }
    // Stored whatever the outcome, null included. The map only points to the cameras and does not
    // own them.
    m_cameras[section] = camera;
    return camera;
}

bool CameraFactory::readCameraList(
    const std::string& listFile, const std::string& format, std::vector<Photograph*>& photographs)
{
    if (m_cameraType == externalDescription)
        return readParameterFileList(listFile, photographs);
    // The openers called from here are virtual, so a derived class can replace one;
    // readCameraListText goes straight to the text readers instead.
    if (format == "BINGO")
        return readBingo(listFile, photographs);
    if (format == "DLR Camera List")
        return readDlrList(listFile, photographs);
    if (format == "Aerowest Camera List")
        return readAerowestList(listFile, photographs);
    if (format == "BSF Camera List")
        return readBsfList(listFile, photographs);
    throw std::runtime_error("unknown camera list format: '" + format + "'");
}

std::vector<Photograph*> CameraFactory::readCameraList(const std::string& listFile, const std::string& format)
{
    std::vector<Photograph*> photographs;
    readCameraList(listFile, format, photographs);
    return photographs;
}

bool CameraFactory::readParameterFileList(const std::string& listFile, std::vector<Photograph*>& photographs)
{
    std::ifstream in(listFile);
    if (!in)
        throw std::runtime_error("cannot open list of camera files '" + listFile + "'");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Lists written on Windows end their lines with a carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The path is kept as written, so a relative one is resolved against the program's working
        // directory, not the list's folder.
        lines.push_back(line);
    }
    std::cout << "found " << lines.size() << " files in list of camera files" << std::endl;
    std::size_t added = 0;
    for (const std::string& line : lines) {
        Photograph* photograph = readParameterFile(line);
        if (!photograph) {
            std::cout << "Photograph definition could not be loaded: " << line << std::endl;
            continue;
        }
        photographs.push_back(photograph);
        ++added;
    }
    std::cout << "successfully loaded " << added << " photograph definition files" << std::endl;
    // At least one file must have loaded, whereas the text readers of the list formats return true
    // even when every record was skipped.
    return added > 0;
}

namespace {

Photograph* parameterFileFailed(const std::string& path, const std::string& reason)
{
    std::cerr << "Error working on external camera file: " << path << std::endl;
    if (!reason.empty())
        std::cerr << "\tReason: " << reason << std::endl;
    return nullptr;
}

} // namespace

Photograph* CameraFactory::readParameterFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return parameterFileFailed(path, "the file cannot be opened");
    return readParameterText(in, path);
}

Photograph* CameraFactory::readParameterText(std::istream& in, const std::string& path)
{
    auto fail = [&path](const std::string& reason) { return parameterFileFailed(path, reason); };
    std::map<std::string, std::string> values;
    try {
        // k1, k2, zmin, zmax and match are checked for their form and not used further. Listing
        // them keeps files that hold them from being refused, as unknown keys are not allowed
        // here.
        values = readConfigText(in,
            { { "camera.A", ValueKind::Text }, { "camera.width", ValueKind::Integer },
                { "camera.height", ValueKind::Integer }, { "camera.k1", ValueKind::Number },
                { "camera.k2", ValueKind::Number }, { "camera.R", ValueKind::Text }, { "camera.T", ValueKind::Text },
                { "camera.zmin", ValueKind::Number }, { "camera.zmax", ValueKind::Number },
                { "camera.match", ValueKind::Text } },
            false);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Presence is tested first, because at() below would throw outside the try block.
    for (const char* key : { "camera.A", "camera.width", "camera.height", "camera.R", "camera.T" })
        if (!values.count(key))
            return fail(missingKey(key));
    // Matrices are read row by row: in "1000 0 320; 0 1000 240; 0 0 1" a[0] is the focal length
    // 1000, and a[2] and a[5] are the principal point 320, 240. The other entries of camera.A must
    // be numbers but are not used.
    double a[9], r[9], t[3];
    if (!readNumbers(values.at("camera.A"), a, 9))
        return fail("'camera.A' needs 9 numbers");
    if (!readNumbers(values.at("camera.R"), r, 9))
        return fail("'camera.R' needs 9 numbers");
    if (!readNumbers(values.at("camera.T"), t, 3))
        return fail("'camera.T' needs 3 numbers");
    const int width = integerValue(values, "camera.width"), height = integerValue(values, "camera.height");
    // These checks come before the allocation below, so a refused file leaves no photograph
    // behind.
    if (width <= 0 || height <= 0 || !(a[0] >= 0.1) || a[0] > kLargestCameraValue
        || std::fabs(a[2]) > kLargestCameraValue || std::fabs(a[5]) > kLargestCameraValue)
        return fail("the image size and the focal length must be positive, the principal point within reach");

    auto* photograph = new Photograph;
    // The folder goes first, then the extension, then the part from the last underscore:
    // "/data/img_12_cam.txt" becomes "img_12_cam.txt", "img_12_cam" and "img_12". A path without a
    // slash is kept whole, since npos + 1 is 0.
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    const std::size_t underscore = name.rfind('_');
    if (underscore != std::string::npos)
        name.erase(underscore);
    photograph->name = name;
    photograph->camera = PinholeCamera::create(a[0], a[2], a[5], width, height);
    photograph->position = Vector3d(t[0], t[1], t[2]);
    // camera.R turns the system's axes into the camera's: its transpose is
    // the orientation.
    const double transposed[9] = { r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8] };
    photograph->setOrientation(quaternionFromRows(transposed));
    return photograph;
}

namespace {

// A full circle is 400 gon or 360 degrees, so one gon is 0.9 degrees.
const double kGonToDegrees = 0.9;

// A list's line without the carriage return of lists written on Windows.
bool nextLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// The name and the six numbers of a record: X, Y, Z and three angles.
struct Record {
    std::string name;
    double x = 0.0, y = 0.0, z = 0.0;
    double angles[3] = { 0.0, 0.0, 0.0 };
};

// Reads the record from the text; the angles in single precision when
// asked. An empty text when all was read, else what is missing.
std::string readRecord(const std::string& text, Record& record, bool singleAngles)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    if (!(in >> record.name))
        return "the record is empty";
    const char* const fields[6] = { "X", "Y", "Z", "the first angle", "the second angle", "the third angle" };
    double* const values[6] = { &record.x, &record.y, &record.z, &record.angles[0], &record.angles[1],
        &record.angles[2] };
    // Stops at the first field that fails: "17 5 6 7" gives the name 17 and a text saying that it
    // lacks the first angle. The record is then only partly filled, so callers must drop it.
    // Fields after the third angle are ignored.
    for (int i = 0; i < 6; ++i) {
        bool read = false;
        // Read as float and then widened, so 0.1 is kept as about 0.1000000015.
        if (singleAngles && i >= 3) {
            float angle = 0.0f;
            read = static_cast<bool>(in >> angle);
            *values[i] = angle;
        } else {
            read = static_cast<bool>(in >> *values[i]);
        }
        if (!read || !std::isfinite(*values[i]))
            return "the record '" + record.name + "' lacks " + fields[i] + " or it is not a number";
    }
    return std::string();
}

void skipLine(const std::string& listName, std::size_t lineNumber, const std::string& reason)
{
    std::cerr << "skipped line " << lineNumber << " of the camera list " << listName << ": " << reason << std::endl;
}

// The caller owns the result. The camera is only pointed to, and many photographs may share it.
Photograph* newPhotograph(const Record& record, const Quaternion& orientation, const CameraModel* camera)
{
    auto* photograph = new Photograph;
    photograph->name = record.name;
    photograph->position = Vector3d(record.x, record.y, record.z);
    photograph->setOrientation(orientation.normalized());
    photograph->camera = camera;
    return photograph;
}

// The first field of Aerowest and BSF lines marks a comment.
bool commentLine(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && (line[first] == '#' || line[first] == '*');
}

bool unableToOpen(const std::string& listFile)
{
    std::cerr << "Unable to open input file: " << listFile << std::endl;
    return false;
}

// Every record line of a list (13 characters or more, no comment) read as
// a record and handed to use with its line number; a line that does not
// read is skipped with a message naming what it lacks.
template <typename Use> void forEachRecordLine(std::istream& in, const std::string& listName, Use use)
{
    std::string line;
    // The number advances in the loop header, so lines left by continue count too and messages
    // name the line's place in the file. The length test below covers the whole line, leading
    // blanks included.
    for (std::size_t number = 1; nextLine(in, line); ++number) {
        if (line.size() < 13 || commentLine(line))
            continue;
        Record record;
        const std::string missing = readRecord(line, record, false);
        if (!missing.empty()) {
            skipLine(listName, number, missing);
            continue;
        }
        use(record, number);
    }
}

} // namespace

bool CameraFactory::readCameraListText(
    std::istream& in, const std::string& listName, const std::string& format, std::vector<Photograph*>& photographs)
{
    if (format == "BINGO")
        return readBingoText(in, listName, photographs);
    if (format == "DLR Camera List")
        return readDlrText(in, listName, photographs);
    if (format == "Aerowest Camera List")
        return readAerowestText(in, listName, photographs);
    if (format == "BSF Camera List")
        return readBsfText(in, listName, photographs);
    throw std::runtime_error("unknown camera list format: '" + format + "'");
}

// Taking the text reader as a member pointer lets one opener serve BINGO, Aerowest and BSF lists;
// the file name doubles as the list name in messages.
bool CameraFactory::readListFile(const std::string& listFile, std::vector<Photograph*>& photographs, TextReader read)
{
    std::ifstream in(listFile);
    if (!in)
        return unableToOpen(listFile);
    return (this->*read)(in, listFile, photographs);
}

bool CameraFactory::readBingo(const std::string& listFile, std::vector<Photograph*>& photographs)
{
    return readListFile(listFile, photographs, &CameraFactory::readBingoText);
}

bool CameraFactory::readDlrList(const std::string& listFile, std::vector<Photograph*>& photographs)
{
    // Opened here rather than through readListFile, so a list that cannot be opened gives false
    // without a message.
    std::ifstream in(listFile);
    if (!in)
        return false;
    return readDlrText(in, listFile, photographs);
}

bool CameraFactory::readAerowestList(const std::string& listFile, std::vector<Photograph*>& photographs)
{
    return readListFile(listFile, photographs, &CameraFactory::readAerowestText);
}

bool CameraFactory::readBsfList(const std::string& listFile, std::vector<Photograph*>& photographs)
{
    return readListFile(listFile, photographs, &CameraFactory::readBsfText);
}

namespace {

// R = Rx(A2) Ry(A1) Rz(A3 + 100 gon).
Quaternion bingoOrientation(const Record& r)
{
    // The first angle belongs to the middle factor and the second to the left one. With a third
    // angle of 50 the last factor turns by (50 + 100) * 0.9 = 135 degrees. Rotations do not
    // commute, so the order must stay.
    return Quaternion::rotationX(r.angles[1] * kGonToDegrees) * Quaternion::rotationY(r.angles[0] * kGonToDegrees)
        * Quaternion::rotationZ((r.angles[2] + 100.0) * kGonToDegrees);
}

} // namespace

bool CameraFactory::readBingoText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs)
{
    // The empty serial selects the section of the type alone. One camera serves the whole list, so
    // without it no line could be used.
    const PinholeCamera* camera = readDefinition(m_cameraType, "");
    if (!camera)
        return false;
    std::string line;
    for (std::size_t number = 1; nextLine(in, line); ++number) {
        // Other lines are passed over without a message. Six characters at least leave something
        // after the five of the prefix.
        if (line.size() < 6 || line.compare(0, 5, "ORIA ") != 0)
            continue;
        Record record;
        const std::string missing = readRecord(line.substr(5), record, true);
        if (!missing.empty()) {
            skipLine(listName, number, missing);
            continue;
        }
        // Drops the digits above the sixth before the point: 32456789.5 becomes 456789.5. fmod
        // keeps the sign of X.
        record.x = std::fmod(record.x, 1000000.0);
        photographs.push_back(newPhotograph(record, bingoOrientation(record), camera));
    }
    return true;
}

Photograph* CameraFactory::readBingoRecord(const std::string& line)
{
    std::string text = line;
    if (text.compare(0, 5, "ORIA ") == 0)
        text.erase(0, 5);
    Record record;
    const std::string missing = readRecord(text, record, true);
    if (!missing.empty()) {
        std::cerr << "The camera definition '" << line << "' cannot be read: " << missing << std::endl;
        return nullptr;
    }
    // Looked up only once the record has parsed, so a mistyped line does not cause a read of the
    // definition file.
    const PinholeCamera* camera = readDefinition(m_cameraType, "");
    if (!camera)
        return nullptr;
    record.x = std::fmod(record.x, 1000000.0);
    return newPhotograph(record, bingoOrientation(record), camera);
}

bool CameraFactory::readDlrText(std::istream& in, const std::string&, std::vector<Photograph*>& photographs)
{
    const PinholeCamera* camera = readDefinition(m_cameraType, "");
    if (!camera)
        return false;
    std::vector<std::string> lines;
    std::size_t first = 0;
    bool header = false;
    for (std::string line; nextLine(in, line);) {
        // Only the first marker counts. It is about to be stored at index lines.size(), so adding
        // 2 passes over it and the line after it: a marker on the third line has index 2, and the
        // records begin at index 4, the fifth line.
        if (!header && line.compare(0, 4, "----") == 0) {
            header = true;
            // The line after the marker names the columns.
            first = lines.size() + 2;
        }
        lines.push_back(std::move(line));
    }
    // Without a marker first is 0 and each line is tried. With a marker on one of the last two
    // lines first is not below the size, and nothing is read.
    for (std::size_t i = first; i < lines.size(); ++i) {
        Record record;
        if (!readRecord(lines[i], record, false).empty()) {
            std::cout << "error processing line " << i + 1 << std::endl;
            continue;
        }
        const double a1 = record.angles[0] * kGonToDegrees, a2 = record.angles[1] * kGonToDegrees,
                     a3 = record.angles[2] * kGonToDegrees;
        // The right factor acts first: the fixed quarter turn about z, already in degrees, then
        // the turns about x, y and z.
        const Quaternion orientation = Quaternion::rotationZ(a3) * Quaternion::rotationY(a2)
            * Quaternion::rotationX(a1) * Quaternion::rotationZ(90.0);
        photographs.push_back(newPhotograph(record, orientation, camera));
    }
    return true;
}

bool CameraFactory::readAerowestText(
    std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs)
{
    forEachRecordLine(in, listName, [&](const Record& record, std::size_t number) {
        const std::size_t underscore = record.name.rfind('_');
        // "12_034_Xab1" gives "Xab" and "A1234" gives "A12". A name ending in "_" gives an empty
        // serial, and so the section of the type alone.
        const std::string serial
            = underscore == std::string::npos ? record.name.substr(0, 3) : record.name.substr(underscore + 1, 3);
        // Asked for each record, as serials may differ within a list; the cache keeps this to one
        // file read per serial. A null camera costs only this record.
        const PinholeCamera* camera = readDefinition(m_cameraType, serial);
        if (!camera) {
            skipLine(listName, number, "no camera of the type '" + m_cameraType + "' and serial '" + serial + "'");
            return;
        }
        // The angles are degrees already, so kGonToDegrees is not applied. The camera's own
        // rotation stands rightmost and therefore acts first.
        const Quaternion orientation = Quaternion::rotationX(record.angles[0])
            * Quaternion::rotationY(record.angles[1]) * Quaternion::rotationZ(record.angles[2])
            * Quaternion::rotationZ(camera->rotationAngle);
        photographs.push_back(newPhotograph(record, orientation, camera));
    });
    return true;
}

bool CameraFactory::readBsfText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs)
{
    forEachRecordLine(in, listName, [&](const Record& record, std::size_t number) {
        if (record.name.size() < 5) {
            skipLine(listName, number, "the name '" + record.name + "' is shorter than 5 characters");
            return;
        }
        // "12345B7" gives "B". The length test above keeps substr from throwing; a name of exactly
        // five characters gives an empty serial, and so the section of the type alone.
        const std::string serial = record.name.substr(5, 1);
        const PinholeCamera* camera = readDefinition(m_cameraType, serial);
        if (!camera) {
            skipLine(listName, number, "no camera of the type '" + m_cameraType + "' and serial '" + serial + "'");
            return;
        }
        // Here the first angle turns about y and the second about x, the other way round from the
        // Aerowest list.
        const Quaternion orientation = Quaternion::rotationY(record.angles[0] * kGonToDegrees)
            * Quaternion::rotationX(record.angles[1] * kGonToDegrees)
            * Quaternion::rotationZ(record.angles[2] * kGonToDegrees);
        photographs.push_back(newPhotograph(record, orientation, camera));
    });
    return true;
}

} // namespace photo
