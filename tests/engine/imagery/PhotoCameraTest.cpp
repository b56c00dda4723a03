// Camera models of aerial photographs: the frusta of the built-in cameras,
// the camera definition files (values found, a missing value, a value that
// is no number, a file that is not there) with their messages and their
// lookup once per section, parameter files, and the camera store that keeps
// repeated adds from making new cameras.
#include "engine/imagery/CameraFactory.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"
#include "tests/engine/imagery/CameraDefinitionCases.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace photocameratest {

using photo::CameraFactory;
using photo::PinholeCamera;

// Gathers the six output arguments of getFrustum so that they can be compared by name. The sides
// are measured at the near plane, which the tests find at distance 1, so each is a sensor distance
// divided by the focal length.
struct Frustum {
    double left, right, bottom, top, nearPlane, farPlane;
};

Frustum frustumOf(const photo::CameraModel& camera)
{
    // Zeroed first, so a value that getFrustum did not set would be 0 and not random.
    Frustum f {};
    camera.getFrustum(f.left, f.right, f.bottom, f.top, f.nearPlane, f.farPlane);
    return f;
}

// Returns the full path of the new file. The stream is a temporary that closes at the end of its
// statement, so the text is on disk before a reader opens the path.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << text;
    return path;
}

TEST(PinholeCamera, BuiltinCameras)
{
    struct Case {
        const char* type;
        const char* serial;
        double focalLength, principalPointX, principalPointY, rotation;
    };
    // UltraCam D gives the same values with and without a serial, whereas DigiCAM Oblique has its
    // own set for five of the serials here. Serial 149 gets plain values instead: focal length 80,
    // no offset, no rotation.
    const Case cases[] = {
        { "UltraCam D", "", 101.4, 0.0, 0.0, 90.0 },
        { "UltraCam D", "9", 101.4, 0.0, 0.0, 90.0 },
        { "UltraCam X", "", 100.5, 0.0, 0.144, 90.0 },
        { "UltraCam Xp", "1", 100.5, 0.0, 0.12, 90.0 },
        { "DigiCAM Oblique", "148", 81.9307, -0.3393, 0.1487, 270.0 },
        { "DigiCAM Oblique", "147", 81.9259, -0.1592, 0.1323, 180.0 },
        { "DigiCAM Oblique", "145", 82.0148, -0.1478, 0.0172, 90.0 },
        { "DigiCAM Oblique", "146", 82.0237, -0.1228, 0.0219, 0.0 },
        { "DigiCAM Oblique", "163", 81.909, -0.0314, -0.1073, 0.0 },
        { "DigiCAM Oblique", "149", 80.0, 0.0, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        // The pointer is not owned by the caller and must not be deleted; the camera store keeps
        // the cameras, as a later test shows.
        const PinholeCamera* camera = PinholeCamera::builtinParameters(c.type, c.serial);
        ASSERT_NE(camera, nullptr) << c.type << "/" << c.serial;
        EXPECT_EQ(camera->name(), c.type);
        EXPECT_EQ(camera->serial(), c.serial);
        // Exact comparison is right here because the values are constants handed through without
        // arithmetic.
        EXPECT_EQ(camera->focalLength, c.focalLength) << c.type << "/" << c.serial;
        EXPECT_EQ(camera->principalPointX, c.principalPointX) << c.type << "/" << c.serial;
        EXPECT_EQ(camera->principalPointY, c.principalPointY) << c.type << "/" << c.serial;
        EXPECT_EQ(camera->rotationAngle, c.rotation) << c.type << "/" << c.serial;
    }

    // Without an offset the frustum is symmetric. Its right side is half the sensor width over the
    // focal length: 51.75 / 101.4 = 0.51035.
    const Frustum d = frustumOf(*PinholeCamera::builtinParameters("UltraCam D", ""));
    EXPECT_NEAR(d.left, -0.51035, 1e-5);
    EXPECT_NEAR(d.right, 0.51035, 1e-5);
    EXPECT_NEAR(d.bottom, -0.33284, 1e-5);
    EXPECT_NEAR(d.top, 0.33284, 1e-5);
    EXPECT_EQ(d.nearPlane, 1.0);
    EXPECT_EQ(d.farPlane, 10000.0);

    // An offset principal point makes the frustum lopsided.
    const Frustum oblique = frustumOf(*PinholeCamera::builtinParameters("DigiCAM Oblique", "147"));
    // The principal point is subtracted from both sides of each axis. With x = -0.1592 the left
    // side shrinks to 24.3688 / 81.9259 = 0.29745 and the right grows to 24.6872 / 81.9259 =
    // 0.30134. With y = 0.1323 the bottom grows and the top shrinks.
    EXPECT_NEAR(oblique.left, -(24.528 - 0.1592) / 81.9259, 1e-12);
    EXPECT_NEAR(oblique.right, (24.528 + 0.1592) / 81.9259, 1e-12);
    EXPECT_NEAR(oblique.bottom, -(18.396 + 0.1323) / 81.9259, 1e-12);
    EXPECT_NEAR(oblique.top, (18.396 - 0.1323) / 81.9259, 1e-12);

    // The type must match exactly: a shorter name or other letter case finds nothing. AOS is among
    // the types that cameraTypes lists, yet it has no built-in values.
    for (const char* type : { "AOS", "UltraCam", "ultracam d" }) {
        // This message goes to standard output, whereas the definition and parameter file errors
        // in the tests below go to standard error, so the two need different captures.
        testing::internal::CaptureStdout();
        EXPECT_EQ(PinholeCamera::builtinParameters(type, "5"), nullptr) << type;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("ERROR: no suitable parameters found for camera type/camera serial: ") + type + "/5\n");
    }
}

TEST(PinholeCamera, CreatedFromPixelValues)
{
    // The arguments are the focal length, the principal point x and y, and the image width and
    // height, all in pixels. They are scaled to a focal length of 100: the width becomes 10000 *
    // 100 / 10000 = 100 and the height 7000 * 100 / 10000 = 70. The point (5000, 3500) is the
    // image centre, so both offsets are 0.
    const PinholeCamera* camera = PinholeCamera::create(10000, 5000, 3500, 10000, 7000);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->name(), "Param.txt");
    EXPECT_EQ(camera->serial(), "");
    EXPECT_DOUBLE_EQ(camera->focalLength, 100.0);
    EXPECT_DOUBLE_EQ(camera->focalWidth, 100.0);
    EXPECT_DOUBLE_EQ(camera->focalHeight, 70.0);
    EXPECT_DOUBLE_EQ(camera->principalPointX, 0.0);
    EXPECT_DOUBLE_EQ(camera->principalPointY, 0.0);
    EXPECT_EQ(camera->rotationAngle, 0.0);
    const Frustum f = frustumOf(*camera);
    // Half the width over the focal length, 50 / 100, and for the top 35 / 100.
    EXPECT_DOUBLE_EQ(f.right, 0.5);
    EXPECT_DOUBLE_EQ(f.top, 0.35);
}

// Shows that definition values win over the built-in ones and that the factory answers repeated
// questions from memory.
TEST(CameraFactory, DefinitionValuesAreReadOncePerSection)
{
    TempDir dir;
    const std::string path = writeFile(dir, "cameras.ini", cameradefinitions::complete());
    photo::PhotographFactory factory(path, "UltraCam Xp");

    testing::internal::CaptureStderr();
    const PinholeCamera* xp = factory.readDefinition("UltraCam Xp", "1234");
    const PinholeCamera* d = factory.readDefinition("UltraCam D", "");
    const PinholeCamera* oblique = factory.readDefinition("DigiCAM Oblique", "147");
    // An empty error stream means that all three cameras came from the file; a fallback to the
    // built-in values would have written a message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(xp, nullptr);
    EXPECT_EQ(xp->name(), "UltraCam Xp");
    EXPECT_EQ(xp->serial(), "1234");
    // The file's values differ from the built-in ones for this type, 180 against 90 degrees here
    // and 101 against 100.5 for the focal length, so a silent fallback could not pass.
    EXPECT_EQ(xp->rotationAngle, 180.0);
    EXPECT_EQ(xp->principalPointX, 0.25);
    EXPECT_EQ(xp->principalPointY, -0.5);
    EXPECT_EQ(xp->focalLength, 101.0);
    EXPECT_EQ(xp->focalWidth, 103.5);
    EXPECT_EQ(xp->focalHeight, 67.5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->focalLength, 100.0);
    EXPECT_EQ(d->focalHeight, 60.0);
    ASSERT_NE(oblique, nullptr);
    EXPECT_EQ(oblique->rotationAngle, 90.0);
    EXPECT_EQ(oblique->focalLength, 82.0);
    EXPECT_EQ(oblique->principalPointX, -0.1);
    // One read for each combination of type and serial asked for so far.
    EXPECT_EQ(factory.definitionReads(), 3);

    // Once per section: the file is gone, the answers stay.
    std::filesystem::remove(path);
    testing::internal::CaptureStderr();
    // The pointers are compared, not the values: the same camera object comes back, and with the
    // file removed a new read would have to report an error.
    EXPECT_EQ(factory.readDefinition("UltraCam Xp", "1234"), xp);
    EXPECT_EQ(factory.readDefinition("UltraCam D", ""), d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(factory.definitionReads(), 3);
    EXPECT_EQ(factory.cameras().size(), 3u);
    // The key is the type and the serial joined by a dot, or the type alone when the serial is
    // empty.
    EXPECT_EQ(factory.cameras().count("UltraCam Xp.1234"), 1u);
    EXPECT_EQ(factory.cameras().count("UltraCam D"), 1u);
}

TEST(CameraFactory, AMissingSensorWidthFallsBackToTheBuiltinValuesForEverySerial)
{
    TempDir dir;
    const std::string path = writeFile(dir, "cameras.ini", cameradefinitions::withoutFocalWidth());
    photo::PhotographFactory factory(path, "UltraCam Xp");
    // Fetched before the loop so that the fallback can be compared with it by address.
    const PinholeCamera* builtin = PinholeCamera::builtinParameters("UltraCam Xp", "1234");
    // Neither serial finds a width, and the message names the key of the type's section without a
    // serial in both cases. Two serials also show that a failure for one does not silence the
    // message for the other.
    for (const char* serial : { "1234", "77" }) {
        testing::internal::CaptureStderr();
        const PinholeCamera* camera = factory.readDefinition("UltraCam Xp", serial);
        const std::string messages = testing::internal::GetCapturedStderr();
        ASSERT_NE(camera, nullptr);
        // One missing value drops the whole definition: focal length and principal point are the
        // built-in ones too, not a mix of both sources.
        EXPECT_EQ(camera->focalLength, 100.5) << serial;
        EXPECT_EQ(camera->focalWidth, 103.86) << serial;
        EXPECT_EQ(camera->principalPointY, 0.12) << serial;
        EXPECT_EQ(messages,
            "I did not find the required entry: \"the option 'UltraCam Xp.focalWidth' is required but missing\" "
            "in definition file: "
                + path + "\nI will try hard-coded values instead.\n")
            << serial;
        // The fallback hands out the stored built-in camera itself, not a copy with equal values.
        if (std::string(serial) == "1234") {
            EXPECT_EQ(camera, builtin);
        }
    }
    // The failure is kept too: no second message.
    testing::internal::CaptureStderr();
    factory.readDefinition("UltraCam Xp", "77");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Two reads for two serials; the repeated call for serial 77 added none.
    EXPECT_EQ(factory.definitionReads(), 2);
}

TEST(CameraFactory, UnreadableDefinitionsNameTheFileAndTheKey)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::string text; // empty: no file at all
        const char* type;
        const char* serial;
        std::string reason;
    };
    // One case for each way to fail: a value that is no number, a line without an equals sign, a
    // number that cannot be used, a missing file, and a serial with a comma. The last file is
    // complete, so there the serial alone causes the failure.
    const Case cases[] = {
        { "non_numeric.ini", cameradefinitions::nonNumeric(), "UltraCam Xp", "1234",
            "the argument ('hundred') for option 'UltraCam Xp.1234.focalLength' is invalid" },
        { "broken_line.ini", cameradefinitions::brokenLine(), "UltraCam Xp", "1234", "invalid line 'focalWidth 103.5'" },
        { "unusable_values.ini", cameradefinitions::unusableValues(), "UltraCam D", "",
            "the value of 'UltraCam D.focalLength' is not usable" },
        { "absent.ini", "", "UltraCam D", "", "the file cannot be opened" },
        { "complete.ini", cameradefinitions::complete(), "UltraCam D", "1,2", "cannot name a section" },
    };
    for (const Case& c : cases) {
        // With an empty text nothing is written and the path names a file that does not exist.
        const std::string path = c.text.empty() ? dir.file(c.name) : writeFile(dir, c.name, c.text);
        photo::PhotographFactory factory(path, c.type);
        testing::internal::CaptureStderr();
        // Standard output is captured only to keep it out of the test log; the text is dropped
        // when the capture ends. The capture has to be ended before the next round can start a new
        // one.
        testing::internal::CaptureStdout();
        const PinholeCamera* camera = factory.readDefinition(c.type, c.serial);
        testing::internal::GetCapturedStdout();
        const std::string messages = testing::internal::GetCapturedStderr();
        // Whatever the reason, the result is the built-in camera for the same type and serial,
        // compared by address.
        EXPECT_EQ(camera, PinholeCamera::builtinParameters(c.type, c.serial)) << c.name;
        // A find result of 0 means that the message begins with this text. The reason is then
        // looked for anywhere, since its full wording is not fixed here.
        EXPECT_EQ(messages.find("The camera definition file '" + path + "' could not be read, using hardcoded values.\n"
                                "\tReason: "),
            0u)
            << messages;
        EXPECT_NE(messages.find(c.reason), std::string::npos) << messages;
    }

    // A type without built-in values: the failure is null, and kept.
    photo::PhotographFactory factory(dir.file("absent.ini"), "AOS");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Neither the file nor the built-in table knows this camera, so both calls give null, and
    // callers have to expect that.
    EXPECT_EQ(factory.readDefinition("AOS", "1"), nullptr);
    EXPECT_EQ(factory.readDefinition("AOS", "1"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: no suitable parameters found"), std::string::npos);
    testing::internal::GetCapturedStderr();
    // Two calls but one read: a null result is remembered like a camera.
    EXPECT_EQ(factory.definitionReads(), 1);
    ASSERT_EQ(factory.cameras().count("AOS.1"), 1u);
    // The count above shows that the entry exists, so null here is a stored answer and not a
    // missing key.
    EXPECT_EQ(factory.cameras().at("AOS.1"), nullptr);
}

// Texts that look like the placeholders of an error template ("%value%",
// "%canonical_option%") are keys, values and lines like any other: the
// reason shows them as they stand (the inputs are the regression inputs of
// the fuzz targets, which once hung the readers), and bytes that are not
// printable are escaped.
TEST(CameraFactory, PlaceholderTextsInFilesAreShownAsTheyStand)
{
    const std::string data = std::string(VELMAROK_TEST_DATA_DIR) + "/fuzz/";
    // Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an
    // empty string, which the ASSERT_FALSE checks below turn into a failure instead of parsing
    // nothing.
    auto readText = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct Definition {
        std::string file, type, serial, reason;
    };
    const Definition definitions[] = {
        { "value-placeholder.ini", "UltraCam Xp", "1234",
            "the argument ('%value%') for option 'UltraCam Xp.1234.focalLength' is invalid" },
        { "line-placeholder.ini", "UltraCam D", "",
            "the options configuration file contains an invalid line '%invalid_line% %canonical_option%'" },
        { "repeated-key-placeholder.ini", "UltraCam D", "",
            "option 'UltraCam D.focalWidth' cannot be specified more than once" },
    };
    for (const Definition& c : definitions) {
        // Adds the file name to failures inside the loop, which would otherwise not tell the cases
        // apart.
        SCOPED_TRACE(c.file);
        const std::string text = readText(data + "camera_definition/" + c.file);
        ASSERT_FALSE(text.empty());
        std::istringstream in(text);
        // The parser is called directly on a stream, without a factory, so the message is the bare
        // reason with no file name and no fallback to built-in values.
        const photo::CameraDefinition read = photo::parseCameraDefinition(in, c.type, c.serial);
        EXPECT_EQ(read.status, photo::CameraDefinition::Unreadable);
        EXPECT_EQ(read.message, c.reason);
    }
    {
        // The escape byte in the value must come out as the four characters \x1b, so that printing
        // the message cannot send a control sequence to the terminal.
        std::istringstream in("[UltraCam D]\nfocalWidth = 1\x1b[2J\n");
        EXPECT_EQ(photo::parseCameraDefinition(in, "UltraCam D", "").message,
            "the argument ('1\\x1b[2J') for option 'UltraCam D.focalWidth' is invalid");
    }

    struct Parameters {
        std::string file, text, reason;
    };
    // An empty text means that the input is read from the test data; the last three cases carry
    // theirs here. In twice.txt the full key and the key inside the section are the same option,
    // and in height.txt a fraction is refused because the height must be a whole number.
    const Parameters parameters[] = {
        { "option-name-placeholder.txt", "", "unrecognised option 'camera.%canonical_option%'" },
        { "value-placeholder.txt", "", "the argument ('%value%') for option 'camera.width' is invalid" },
        { "line-placeholder.txt", "",
            "the options configuration file contains an invalid line "
            "'%invalid_line% %prefix% %option% %original_token%'" },
        { "escape.txt", "[camera]\n\x1b]0;x\x07 = 1\n", "unrecognised option 'camera.\\x1b]0;x\\x07'" },
        { "twice.txt", "camera.zmin = 1\n[camera]\nzmin = 2\n", "option 'camera.zmin' cannot be specified more than once" },
        { "height.txt", "camera.height = 7000.5\n", "the argument ('7000.5') for option 'camera.height' is invalid" },
    };
    for (const Parameters& c : parameters) {
        SCOPED_TRACE(c.file);
        const std::string text = c.text.empty() ? readText(data + "camera_parameter_file/" + c.file) : c.text;
        ASSERT_FALSE(text.empty());
        std::istringstream in(text);
        // Parameter files bring their own camera, so the factory gets no definition file.
        photo::PhotographFactory factory("", CameraFactory::externalDescription);
        testing::internal::CaptureStderr();
        // The caller owns the returned photograph. It should be null here, but the unique_ptr
        // frees it if a reader wrongly accepts the text.
        std::unique_ptr<photo::Photograph> photograph(factory.readParameterText(in, c.file));
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(photograph, nullptr);
        // The whole text is compared, so the name passed to readParameterText, the reason and the
        // line ends are all fixed.
        EXPECT_EQ(messages, "Error working on external camera file: " + c.file + "\n\tReason: " + c.reason + "\n");
    }
}

TEST(CameraFactory, RepeatedAddsShareTheirCameras)
{
    TempDir dir;
    const std::string path = writeFile(dir, "cameras.ini", cameradefinitions::complete());
    const PinholeCamera* first = nullptr;
    std::size_t stored = 0;
    // Every round makes a new factory with an empty memory of its own, as adding the same
    // photographs again would. Sharing can therefore come only from the store that outlives them.
    for (int add = 0; add < 5; ++add) {
        photo::PhotographFactory factory(path, "UltraCam Xp");
        const PinholeCamera* camera = factory.readDefinition("UltraCam Xp", "1234");
        factory.readDefinition("UltraCam D", "");
        testing::internal::CaptureStdout();
        // The results are ignored; these two calls are here for their effect on the size of the
        // store, so that built-in and pixel-value cameras are covered too.
        PinholeCamera::builtinParameters("DigiCAM Oblique", "147");
        PinholeCamera::create(10000, 5000, 3500, 10000, 7000);
        testing::internal::GetCapturedStdout();
        // The size is taken after the first round and not compared with a fixed number, because
        // earlier tests in the same process may have filled the store already.
        if (add == 0) {
            first = camera;
            stored = photo::CameraStore::instance().size();
        }
        EXPECT_EQ(camera, first);
        EXPECT_EQ(photo::CameraStore::instance().size(), stored) << "add " << add;
    }
    // The factories are gone; their cameras are still there for the photographs.
    EXPECT_EQ(first->focalLength, 101.0);
}

TEST(CameraFactory, ListsOfParameterFiles)
{
    TempDir dir;
    // The matrix is written row by row: focal length 10000 on the diagonal, principal point (5000,
    // 3500) in the last column. The brackets and semicolons are optional, as the plain number
    // lists in the other two files show.
    writeFile(dir, "IMG_0815_param.txt",
        "# exported camera\n"
        "camera.A = [10000 0 5000; 0 10000 3500; 0 0 1]\n"
        "camera.width = 10000\ncamera.height = 7000\ncamera.k1 = 0\ncamera.k2 = 0\n"
        "camera.R = [0 -1 0; 1 0 0; 0 0 1]\n"
        "camera.T = [612345.5; 5201000.25; 2500]\n"
        "camera.zmin = 100\ncamera.zmax = 3000\ncamera.match = all\n");
    // This file fails on the unknown key camera.colour, the next one on a matrix with three
    // numbers instead of nine.
    writeFile(dir, "bad_param.txt", "camera.A = 1 0 0 0 1 0 0 0 1\ncamera.colour = red\n");
    writeFile(dir, "short_param.txt", "camera.A = 1 2 3\ncamera.width = 10\ncamera.height = 10\ncamera.R = 1 0 0 0 1 0 0 0 1\ncamera.T = 1 2 3\n");
    // The list mixes line ends and has an empty line. The carriage return must not become part of
    // the first name, and the empty line is counted, which is why the output speaks of 4 files for
    // 3 names.
    const std::string list = writeFile(dir, "list.txt",
        dir.file("IMG_0815_param.txt") + "\r\n" + dir.file("bad_param.txt") + "\n\n" + dir.file("short_param.txt") + "\n");

    photo::PhotographFactory factory("", CameraFactory::externalDescription);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<photo::Photograph*> photographs;
    // The result is true although two of the files fail: a bad file is reported and skipped, and
    // the rest of the list is still read.
    EXPECT_TRUE(factory.readCameraList(list, "BINGO", photographs));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // readCameraList hands over raw pointers; taking them here frees them even when an assertion
    // below ends the test early.
    std::vector<std::unique_ptr<photo::Photograph>> owned(photographs.begin(), photographs.end());
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_NE(out.find("found 4 files in list of camera files\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Photograph definition could not be loaded: " + dir.file("bad_param.txt")), std::string::npos);
    EXPECT_NE(out.find("successfully loaded 1 photograph definition files\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Error working on external camera file: " + dir.file("bad_param.txt")), std::string::npos);
    EXPECT_NE(err.find("camera.colour"), std::string::npos) << err;
    EXPECT_NE(err.find("Error working on external camera file: " + dir.file("short_param.txt")), std::string::npos);

    const photo::Photograph& p = *owned[0];
    // The ending _param.txt is dropped from the file name to give the photograph's name.
    EXPECT_EQ(p.name, "IMG_0815");
    EXPECT_EQ(p.position.x, 612345.5);
    EXPECT_EQ(p.position.y, 5201000.25);
    EXPECT_EQ(p.position.z, 2500.0);
    ASSERT_NE(p.camera, nullptr);
    // The matrix and the image size lead to the same stored camera as the direct call, so
    // photographs with equal parameters share one object.
    EXPECT_EQ(p.camera, PinholeCamera::create(10000, 5000, 3500, 10000, 7000));
    // camera.R turns the system's x into the camera's y: the camera's y
    // axis is the system's x, its x axis the system's -y.
    EXPECT_NEAR(p.right.x, 0.0, 1e-12);
    // right is the first row of camera.R, (0, -1, 0), and up the second, (1, 0, 0). The view goes
    // against the third row, (0, 0, 1), so this camera looks straight down.
    EXPECT_NEAR(p.right.y, -1.0, 1e-12);
    EXPECT_NEAR(p.up.x, 1.0, 1e-12);
    EXPECT_NEAR(p.up.y, 0.0, 1e-12);
    EXPECT_NEAR(p.viewDirection().z, -1.0, 1e-12);

    // An unreadable list throws, unlike an unreadable file within a list, which is only reported.
    EXPECT_THROW(factory.readCameraList(dir.file("no_list.txt"), "BINGO"), std::runtime_error);
    // A factory for a named camera type checks the list format. The list file exists, so the
    // exception can only come from the unknown format.
    photo::PhotographFactory lists("", "UltraCam D");
    try {
        lists.readCameraList(list, "KML");
        // Reached only when nothing was thrown; without it the test would pass in that case.
        ADD_FAILURE() << "an unknown format is refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unknown camera list format: 'KML'");
    }
    // The comparison includes the order of the names, so a new format or type has to be added here
    // at the same place.
    EXPECT_EQ(CameraFactory::listFormats(),
        (std::vector<std::string> { "BINGO", "DLR Camera List", "Aerowest Camera List", "BSF Camera List" }));
    EXPECT_EQ(CameraFactory::cameraTypes(),
        (std::vector<std::string> { "UltraCam D", "UltraCam X", "UltraCam Xp", "DigiCAM Oblique", "AOS" }));
}

TEST(Quaternion, RotationsTurnCounterClockwiseAndComposeRightToLeft)
{
    // Angles are in degrees. A quarter turn about z takes the x axis to the y axis, which is
    // counter-clockwise seen from +z.
    const photo::Quaternion z90 = photo::Quaternion::rotationZ(90);
    const Vector3d x = z90.rotate({ 1, 0, 0 });
    EXPECT_NEAR(x.x, 0.0, 1e-12);
    EXPECT_NEAR(x.y, 1.0, 1e-12);
    // Rx(90) Rz(90): z first, then x.
    const Vector3d v = (photo::Quaternion::rotationX(90) * z90).rotate({ 1, 0, 0 });
    // The right factor acts first: z90 takes (1, 0, 0) to (0, 1, 0), and the turn about x takes
    // that to (0, 0, 1). In the other order the x rotation would leave the vector alone and the
    // result would be (0, 1, 0), so the check tells the two orders apart.
    EXPECT_NEAR(v.x, 0.0, 1e-12);
    EXPECT_NEAR(v.y, 0.0, 1e-12);
    EXPECT_NEAR(v.z, 1.0, 1e-12);
}

} // namespace photocameratest
