#include "engine/imagery/CameraFactory.h"

#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"

#include <boost/program_options.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace po = boost::program_options;

namespace photo {

namespace {

const double kLargestCameraValue = 1e6;
const double kSmallestCameraSize = 1e-3;

// Option names of Boost.Program_options: a comma splits a long from a short
// name and a trailing "*" makes a prefix pattern; names from camera lists
// must have neither.
bool usableInOptionName(const std::string& text)
{
    return text.find(',') == std::string::npos && text.find('*') == std::string::npos && !text.empty();
}

// The 3x3 rotation (rows) as a quaternion.
Quaternion quaternionFromRows(const double r[9])
{
    const double trace = r[0] + r[4] + r[8];
    Quaternion q;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q = Quaternion(0.25 * s, (r[7] - r[5]) / s, (r[2] - r[6]) / s, (r[3] - r[1]) / s);
    } else if (r[0] > r[4] && r[0] > r[8]) {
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
    if (!usableInOptionName(type) || (!serial.empty() && !usableInOptionName(serial))) {
        result.message = "the camera type '" + type + "' or serial '" + serial + "' cannot name a section";
        return result;
    }
    const std::string section = serial.empty() ? type : type + "." + serial;
    // In the order the values are looked for.
    const std::string keys[6] = { section + ".rotAngle", section + ".principalPointY", section + ".principalPointX",
        section + ".focalLength", type + ".focalHeight", type + ".focalWidth" };
    try {
        po::options_description description;
        for (const std::string& key : keys)
            description.add_options()(key.c_str(), po::value<double>());
        po::variables_map values;
        po::store(po::parse_config_file(in, description, true), values);
        po::notify(values);
        double found[6] = {};
        for (int i = 0; i < 6; ++i) {
            if (!values.count(keys[i])) {
                result.status = CameraDefinition::Missing;
                result.message = po::required_option(keys[i]).what();
                return result;
            }
            found[i] = values[keys[i]].as<double>();
            // Millimetres and degrees of a real camera: sizes positive, and
            // nothing so large or small that the frustum overflows.
            const bool size = i >= 3;
            const bool usable = std::isfinite(found[i]) && std::fabs(found[i]) <= kLargestCameraValue
                && (!size || found[i] >= kSmallestCameraSize);
            if (!usable) {
                result.message = "the value of '" + keys[i] + "' is not usable: "
                    + (size ? "a positive size in millimetres is needed" : "a number of millimetres or degrees is needed");
                return result;
            }
        }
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
    if (cached != m_cameras.end())
        return cached->second;

    ++m_definitionReads;
    CameraDefinition definition;
    std::ifstream file(m_definitionFile);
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
    m_cameras[section] = camera;
    return camera;
}

bool CameraFactory::readCameraList(
    const std::string& listFile, const std::string& format, std::vector<Photograph*>& photographs)
{
    if (m_cameraType == externalDescription)
        return readParameterFileList(listFile, photographs);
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
    return added > 0;
}

Photograph* CameraFactory::readParameterFile(const std::string& path)
{
    auto fail = [&path](const std::string& reason) -> Photograph* {
        std::cerr << "Error working on external camera file: " << path << std::endl;
        if (!reason.empty())
            std::cerr << "\tReason: " << reason << std::endl;
        return nullptr;
    };
    std::ifstream in(path);
    if (!in)
        return fail("the file cannot be opened");
    po::variables_map values;
    try {
        po::options_description description;
        description.add_options()("camera.A", po::value<std::string>())("camera.width", po::value<int>())(
            "camera.height", po::value<int>())("camera.k1", po::value<double>())("camera.k2", po::value<double>())(
            "camera.R", po::value<std::string>())("camera.T", po::value<std::string>())(
            "camera.zmin", po::value<double>())("camera.zmax", po::value<double>())(
            "camera.match", po::value<std::string>());
        po::store(po::parse_config_file(in, description, false), values);
        po::notify(values);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    for (const char* key : { "camera.A", "camera.width", "camera.height", "camera.R", "camera.T" })
        if (!values.count(key))
            return fail(po::required_option(key).what());
    double a[9], r[9], t[3];
    if (!readNumbers(values["camera.A"].as<std::string>(), a, 9))
        return fail("'camera.A' needs 9 numbers");
    if (!readNumbers(values["camera.R"].as<std::string>(), r, 9))
        return fail("'camera.R' needs 9 numbers");
    if (!readNumbers(values["camera.T"].as<std::string>(), t, 3))
        return fail("'camera.T' needs 3 numbers");
    const int width = values["camera.width"].as<int>(), height = values["camera.height"].as<int>();
    if (width <= 0 || height <= 0 || !(a[0] >= 0.1) || a[0] > kLargestCameraValue
        || std::fabs(a[2]) > kLargestCameraValue || std::fabs(a[5]) > kLargestCameraValue)
        return fail("the image size and the focal length must be positive, the principal point within reach");

    auto* photograph = new Photograph;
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

bool listFormatMissing(const std::string& listFile, const char* format)
{
    std::cerr << "Camera lists in the format '" << format << "' cannot be read yet: " << listFile << std::endl;
    return false;
}

} // namespace

bool CameraFactory::readBingo(const std::string& listFile, std::vector<Photograph*>&)
{
    return listFormatMissing(listFile, "BINGO");
}

bool CameraFactory::readDlrList(const std::string& listFile, std::vector<Photograph*>&)
{
    return listFormatMissing(listFile, "DLR Camera List");
}

bool CameraFactory::readAerowestList(const std::string& listFile, std::vector<Photograph*>&)
{
    return listFormatMissing(listFile, "Aerowest Camera List");
}

bool CameraFactory::readBsfList(const std::string& listFile, std::vector<Photograph*>&)
{
    return listFormatMissing(listFile, "BSF Camera List");
}

} // namespace photo
