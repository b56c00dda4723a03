// Camera lists, camera parameter files and the image locator: one table of
// the readers over files the test writes (positions, rotations, serials,
// headers, names), the same exposures written in the four list formats,
// damaged records that are skipped with a line naming them while the
// others stay, and the order in which images are looked for.
#include "engine/imagery/CameraFactory.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/ImageLocator.h"
#include "engine/imagery/Photograph.h"
#include "tests/engine/imagery/CameraListCases.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cameralisttest {

using photo::CameraFactory;
using photo::Photograph;
using photo::Quaternion;

// Binary mode keeps the "\r\n" inside the BINGO text as written. The temporary stream closes at
// the end of its statement, so the text is on disk before a reader opens the path. The folder must
// exist already, since a stream creates none.
std::string writeFile(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// What one read left behind. The photographs are owned here, and ok is kept apart from them
// because a list can be read successfully and still yield no photograph.
struct Read {
    bool ok = false;
    std::vector<std::unique_ptr<Photograph>> photographs;
    std::string out, err;
};

// Reads a list (or, for the format "parameter file", one parameter file).
Read readList(const std::string& path, const std::string& format, const std::string& cameraType,
    const std::string& definitionFile = "")
{
    // The factory ends with this function, but the tests go on to use the camera of each
    // photograph, so a camera has to outlive the factory that supplied it.
    photo::PhotographFactory factory(definitionFile, cameraType);
    Read result;
    // GoogleTest allows one capture per stream at a time, so both captures must be ended below
    // before the next read starts.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<Photograph*> read;
    if (format == "parameter file") {
        Photograph* photograph = factory.readParameterFile(path);
        result.ok = photograph != nullptr;
        if (photograph)
            read.push_back(photograph);
    } else {
        result.ok = factory.readCameraList(path, format, read);
    }
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    // The factory hands out raw pointers. They are adopted whatever ok says, so photographs from a
    // read that failed half way are released too.
    for (Photograph* photograph : read)
        result.photographs.emplace_back(photograph);
    return result;
}

// Compares rotations by their effect on the y and x axes. Two axes settle the rotation, as the
// third is their cross product, and q and -q, which turn alike, count as equal.
void expectAxes(const Photograph& p, const Quaternion& expected, double tolerance, const std::string& what)
{
    const Vector3d up = expected.rotate({ 0, 1, 0 }), right = expected.rotate({ 1, 0, 0 });
    EXPECT_NEAR(p.up.x, up.x, tolerance) << what;
    EXPECT_NEAR(p.up.y, up.y, tolerance) << what;
    EXPECT_NEAR(p.up.z, up.z, tolerance) << what;
    EXPECT_NEAR(p.right.x, right.x, tolerance) << what;
    EXPECT_NEAR(p.right.y, right.y, tolerance) << what;
    EXPECT_NEAR(p.right.z, right.z, tolerance) << what;
}

// These take degrees, so an angle in gon is multiplied by 0.9 first: 0.5 gon is passed as 0.45. In
// a product the rightmost rotation acts first.
Quaternion rx(double d) { return Quaternion::rotationX(d); }
Quaternion ry(double d) { return Quaternion::rotationY(d); }
Quaternion rz(double d) { return Quaternion::rotationZ(d); }

TEST(CameraLists, EachFormatGivesNamesPositionsSerialsAndRotations)
{
    // One row per list. The file name matters for the parameter file, whose photograph is named
    // after it, and check may be null when names alone are compared.
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        const char* format;
        const char* cameraType;
        std::vector<std::string> names;
        std::function<void(const std::vector<std::unique_ptr<Photograph>>&)> check;
    };
    const std::vector<Case> cases = {
        { "BINGO: X modulo 10^6, gon angles, a quarter turn more", "bingo.txt", cameralists::bingo(), "BINGO",
            "UltraCam Xp", { "4711_001", "4711_002" },
            [](const auto& p) {
                // The text has 32612345.10; taking it modulo 10^6 drops the leading 32 and leaves
                // 612345.10, with a little rounding that the tolerance allows for.
                EXPECT_NEAR(p[0]->position.x, 612345.10, 1e-6);
                EXPECT_EQ(p[0]->position.y, 5201000.0);
                EXPECT_EQ(p[0]->position.z, 2500.0);
                // The record's angles are 0.5, -0.3 and 12 gon. The first turns about y and the
                // second about x; the third gets 100 gon added, so (12 + 100) * 0.9 = 100.8
                // degrees. The tolerance is wide because the angles pass through single precision.
                expectAxes(*p[0], rx(-0.27) * ry(0.45) * rz(100.8), 1e-7, "first record");
                expectAxes(*p[1], rz(90.0), 1e-12, "level record");
                EXPECT_EQ(p[0]->camera, p[1]->camera) << "one camera for the list";
                EXPECT_EQ(p[0]->camera->name(), "UltraCam Xp");
                EXPECT_EQ(p[0]->camera->serial(), "");
            } },
        { "DLR with a header: the first record on line 3", "dlr_header.txt", cameralists::dlrWithHeader(),
            "DLR Camera List", "UltraCam D", { "strip1_001", "strip1_002" },
            [](const auto& p) {
                // The three angles turn about the fixed axes x, y and z in that order, hence the
                // reversed product. The rightmost quarter turn comes from the camera, not from the
                // record.
                expectAxes(*p[0], rz(10.8) * ry(-0.27) * rx(0.45) * rz(90.0), 1e-12, "fixed axes, then a quarter turn");
                EXPECT_EQ(p[1]->position.x, 613345.10);
            } },
        { "DLR without a header: the first record on line 1", "dlr.txt", cameralists::dlrWithoutHeader(),
            "DLR Camera List", "UltraCam D", { "strip1_001", "strip1_002" }, nullptr },
        { "Aerowest: the serial after the last _, else the first three characters", "aerowest.txt",
            cameralists::aerowest(), "Aerowest Camera List", "DigiCAM Oblique", { "4711_abc_012", "4711abc" },
            [](const auto& p) {
                // The angles of this format are already degrees and are used without the factor
                // 0.9. The note and the one-word line in the text must be passed over without a
                // message.
                EXPECT_EQ(p[0]->camera->serial(), "012");
                EXPECT_EQ(p[1]->camera->serial(), "471");
                // Serials outside the table: unrotated cameras.
                expectAxes(*p[0], rx(0.45) * ry(-0.27) * rz(10.8), 1e-12, "omega phi kappa");
            } },
        { "BSF: the serial is the 6th character", "bsf.txt", cameralists::bsf(), "BSF Camera List",
            "DigiCAM Oblique", { "A0123X7", "A0123Y8" },
            [](const auto& p) {
                EXPECT_EQ(p[0]->camera->serial(), "X");
                EXPECT_EQ(p[1]->camera->serial(), "Y");
                // Gon again: 0.5, -0.3 and 12 become 0.45, -0.27 and 10.8 degrees, the first about
                // y and the second about x, with no quarter turn added.
                expectAxes(*p[0], ry(0.45) * rx(-0.27) * rz(10.8), 1e-12, "y, x, z");
            } },
        { "a parameter file: named before its last _, 100 mm, centred", "IMG_0815_param.txt",
            cameralists::parameterFile(), "parameter file", "", { "IMG_0815" },
            [](const auto& p) {
                const auto* camera = dynamic_cast<const photo::PinholeCamera*>(p[0]->camera);
                ASSERT_NE(camera, nullptr);
                // The image width of 10000 pixels is taken as 100 mm, so a focal length of 10000
                // pixels is 100 mm and the height of 7000 pixels is 70 mm. The principal point
                // (5000, 3500) is half the width and height, which gives an offset of zero.
                EXPECT_DOUBLE_EQ(camera->focalLength, 100.0);
                EXPECT_DOUBLE_EQ(camera->focalWidth, 100.0);
                EXPECT_DOUBLE_EQ(camera->focalHeight, 70.0);
                EXPECT_DOUBLE_EQ(camera->principalPointX, 0.0);
                EXPECT_DOUBLE_EQ(camera->principalPointY, 0.0);
                EXPECT_EQ(p[0]->position.x, 612345.5);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Read read = readList(writeFile(dir, c.file, c.text), c.format, c.cameraType);
        EXPECT_TRUE(read.ok) << read.err;
        std::vector<std::string> names;
        for (const auto& p : read.photographs)
            names.push_back(p->name);
        EXPECT_EQ(names, c.names);
        // A good list must give neither of the two kinds of message with which the readers report
        // a bad record.
        EXPECT_EQ(read.out.find("error processing line"), std::string::npos) << read.out;
        EXPECT_EQ(read.err.find("skipped"), std::string::npos) << read.err;
        // The checks index p[0] and p[1] directly, so they run only when the expected photographs
        // are there.
        if (c.check && names == c.names)
            c.check(read.photographs);
    }
}

// R = A(a) B(b) C(c) for rotations about the axes named: the angles (degrees).
struct Angles {
    double a, b, c;
};

double degrees(double radians) { return radians * 180.0 / M_PI; }

// Rows of the rotation of q.
void rows(const Quaternion& q, double m[3][3])
{
    // The rotated unit vectors are the columns of the matrix, so m is indexed by row first and
    // column second.
    const Vector3d x = q.rotate({ 1, 0, 0 }), y = q.rotate({ 0, 1, 0 }), z = q.rotate({ 0, 0, 1 });
    const Vector3d columns[3] = { x, y, z };
    for (int c = 0; c < 3; ++c) {
        m[0][c] = columns[c].x;
        m[1][c] = columns[c].y;
        m[2][c] = columns[c].z;
    }
}

// Rx(a) Ry(b) Rz(c).
Angles xyz(const Quaternion& q)
{
    double m[3][3];
    rows(q, m);
    // In this product m[0][2] is sin b, and the other entries used share the factor cos b, which
    // cancels inside atan2. This holds while b stays within 90 degrees; at 90 both arguments are
    // zero and a and c can no longer be told apart.
    return { degrees(std::atan2(-m[1][2], m[2][2])), degrees(std::asin(m[0][2])),
        degrees(std::atan2(-m[0][1], m[0][0])) };
}

// Ry(a) Rx(b) Rz(c).
Angles yxz(const Quaternion& q)
{
    double m[3][3];
    rows(q, m);
    // The same method with the middle angle about x: m[1][2] is -sin b, and cos b cancels in the
    // other two.
    return { degrees(std::atan2(m[0][2], m[2][2])), degrees(std::asin(-m[1][2])),
        degrees(std::atan2(m[1][0], m[1][1])) };
}

// Rz(a) Ry(b) Rx(c).
Angles zyx(const Quaternion& q)
{
    double m[3][3];
    rows(q, m);
    // Here m[2][0] is -sin b. The result starts with the angle about z, so a list that wants x
    // first must write c, b, a.
    return { degrees(std::atan2(m[1][0], m[0][0])), degrees(std::asin(-m[2][0])),
        degrees(std::atan2(m[2][1], m[2][2])) };
}

// Seventeen significant digits bring a double back exactly, so the text adds no error to the
// comparison.
std::string number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Takes the BINGO angles as the reference, builds the rotation, solves it for the angles of each
// other format and reads all four lists back. Only viewing directions are compared; they do not
// change when an image turns about its own z axis, which the axis checks of the first test cover.
TEST(CameraLists, TheSameExposuresInTheFourFormatsLookTheSameWay)
{
    // BINGO angles in gon, exact in single precision.
    const double bingoAngles[][3] = { { 0.5, -0.25, 12.0 }, { -3.125, 1.75, 250.5 }, { 20.0, 7.5, -80.25 } };
    std::string bingo, dlr, aerowest, bsf;
    std::vector<Vector3d> expected;
    const double gon = 0.9;
    for (int i = 0; i < 3; ++i) {
        const double a1 = bingoAngles[i][0], a2 = bingoAngles[i][1], a3 = bingoAngles[i][2];
        // The same rule as in the first test. For the second exposure this is 1.75 * 0.9 = 1.575
        // degrees about x, -2.8125 about y and (250.5 + 100) * 0.9 = 315.45 about z.
        const Quaternion r = rx(a2 * gon) * ry(a1 * gon) * rz((a3 + 100.0) * gon);
        // Up cross right is the rotated -z axis: an image without tilt looks straight down.
        expected.push_back(r.rotate({ 0, 1, 0 }).cross(r.rotate({ 1, 0, 0 })));
        // One name has to suit all four readers: it has a sixth character for the BSF serial and
        // digits after the last _ for the Aerowest one.
        const std::string name = "ABCDE" + std::to_string(i) + "_00" + std::to_string(i);
        const std::string where = " 61234" + std::to_string(i) + ".5 5201000 2500 ";
        bingo += "ORIA " + name + where + number(a1) + " " + number(a2) + " " + number(a3) + "\n";
        // UltraCam D turns its images by 90 degrees.
        const Angles w = xyz(r * rz(-90.0));
        aerowest += name + where + number(w.a) + " " + number(w.b) + " " + number(w.c) + "\n";
        const Angles s = yxz(r);
        bsf += name + where + number(s.a / gon) + " " + number(s.b / gon) + " " + number(s.c / gon) + "\n";
        const Angles d = zyx(r * rz(-90.0));
        // The angles go out in the order x, y, z, the reverse of what zyx returns, and in gon,
        // unlike the degrees of the Aerowest list.
        dlr += name + where + number(d.c / gon) + " " + number(d.b / gon) + " " + number(d.a / gon) + "\n";
    }
    TempDir dir;
    const std::pair<const char*, std::string> lists[] = { { "BINGO", bingo }, { "DLR Camera List", dlr },
        { "Aerowest Camera List", aerowest }, { "BSF Camera List", bsf } };
    for (const auto& [format, text] : lists) {
        SCOPED_TRACE(format);
        const Read read = readList(writeFile(dir, "list.txt", text), format, "UltraCam D");
        // Stops here when a record is lost, since the loop below indexes three photographs.
        ASSERT_EQ(read.photographs.size(), 3u) << read.out << read.err;
        for (int i = 0; i < 3; ++i) {
            const Vector3d view = read.photographs[i]->viewDirection();
            EXPECT_NEAR(view.x, expected[i].x, 1e-9) << i;
            EXPECT_NEAR(view.y, expected[i].y, 1e-9) << i;
            EXPECT_NEAR(view.z, expected[i].z, 1e-9) << i;
            EXPECT_NEAR(view.length(), 1.0, 1e-12);
        }
    }
}

// Each damaged list has a bad line between good records: the read succeeds, the good records stay
// and the message names the line. Unknown cameras, bad parameter files and a list that does not
// exist follow.
TEST(CameraLists, DamagedRecordsAreSkippedWithALineNamingThem)
{
    struct Case {
        const char* file;
        std::string text;
        const char* format;
        const char* cameraType;
        bool ok;
        std::vector<std::string> names;
        std::string message;
    };
    std::vector<Case> cases;
    // In the order of cameralists::damaged(), which the loop below walks with i; a list added
    // there needs its message at the same place here. The DLR entry has two lines because its
    // short record and the blank line after it are both reported, by number only.
    const std::string messages[] = {
        "skipped line 2 of the camera list LIST: the record 'cut' lacks the second angle or it is not a number",
        "skipped line 2 of the camera list LIST: the record 'word' lacks Y or it is not a number",
        "error processing line 2\nerror processing line 3\n",
        "skipped line 2 of the camera list LIST: the record 'cut_001' lacks the first angle or it is not a number",
        "skipped line 2 of the camera list LIST: the name 'A01' is shorter than 5 characters",
        "skipped line 2 of the camera list LIST: the record 'A0123X9' lacks Z or it is not a number",
    };
    int i = 0;
    for (const cameralists::List& list : cameralists::damaged()) {
        const bool bsf = std::string(list.format) == "BSF Camera List";
        cases.push_back({ list.file, list.text, list.format, "DigiCAM Oblique", true,
            bsf ? std::vector<std::string> { "A0123X7", "A0123X8" }
                : std::string(list.format) == "Aerowest Camera List"
                ? std::vector<std::string> { "good_001", "good_002" }
                : std::vector<std::string> { "good1", "good2" },
            messages[i++] });
    }
    // BINGO and DLR lists use one camera for the whole list, so an unknown type fails the read.
    // Aerowest looks its camera up by the serial in each name, so there the records are skipped
    // one by one and the read still succeeds without photographs.
    const std::string aosCamera = "ERROR: no suitable parameters found for camera type/camera serial: AOS/";
    cases.push_back({ "bingo_aos.txt", cameralists::bingo(), "BINGO", "AOS", false, {}, aosCamera });
    cases.push_back({ "dlr_aos.txt", cameralists::dlrWithoutHeader(), "DLR Camera List", "AOS", false, {}, aosCamera });
    cases.push_back({ "aerowest_aos.txt", cameralists::aerowest(), "Aerowest Camera List", "AOS", true, {},
        "skipped line 2 of the camera list LIST: no camera of the type 'AOS' and serial '012'" });
    // The cases keep pointers to the names: the files live to the end.
    const auto parameterFiles = cameralists::parameterFiles();
    for (const auto& [file, text] : parameterFiles) {
        // This is the valid file, which the first test reads; the others each have one defect that
        // the message must name.
        if (file == "IMG_0815_param.txt")
            continue;
        const std::string key = file == "unknown_key_param.txt" ? "camera.colour"
            : file == "without_T_param.txt"                      ? "camera.T"
                                                                 : "'camera.A' needs 9 numbers";
        cases.push_back({ file.c_str(), text, "parameter file", "", false, {}, key });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string path = writeFile(dir, c.file, c.text);
        const Read read = readList(path, c.format, c.cameraType);
        EXPECT_EQ(read.ok, c.ok);
        std::vector<std::string> names;
        for (const auto& p : read.photographs)
            names.push_back(p->name);
        EXPECT_EQ(names, c.names);
        std::string message = c.message;
        // LIST stands for the path, which is known only once the temporary folder of the case
        // exists. Messages without the word are searched for as they are.
        const std::size_t at = message.find("LIST");
        if (at != std::string::npos)
            message.replace(at, 4, path);
        // Both streams are searched together, so a case need not say which one its reader writes
        // to.
        EXPECT_NE((read.out + read.err).find(message), std::string::npos) << read.out << read.err;
        if (std::string(c.format) == "parameter file") {
            EXPECT_NE(read.err.find("Error working on external camera file: " + path), std::string::npos);
        }
    }

    // A list that is not there.
    TempDir dir;
    for (const char* format : { "BINGO", "Aerowest Camera List", "BSF Camera List", "DLR Camera List" }) {
        const Read read = readList(dir.file("nothing.txt"), format, "UltraCam D");
        EXPECT_FALSE(read.ok) << format;
        // A DLR list that cannot be opened fails without the message that the other three formats
        // print.
        const bool silent = std::string(format) == "DLR Camera List";
        EXPECT_EQ(read.err.find("Unable to open input file: " + dir.file("nothing.txt")) != std::string::npos,
            !silent)
            << format;
    }
}

// A single record is accepted with or without its ORIA prefix, and both spellings must give the
// same photograph: the modulo turns 32612345.10 into 612345.10 and leaves the shorter value alone.
// A record that ends after Y gives null and a message quoting the text.
TEST(CameraLists, ARecordTypedAsALine)
{
    photo::PhotographFactory factory("", "UltraCam Xp");
    testing::internal::CaptureStderr();
    std::unique_ptr<Photograph> withPrefix(
        factory.readBingoRecord("ORIA 4711_001 32612345.10 5201000.00 2500.00 0.5 -0.3 12.0"));
    std::unique_ptr<Photograph> without(factory.readBingoRecord("4711_001 612345.10 5201000.00 2500.00 0.5 -0.3 12.0"));
    std::unique_ptr<Photograph> cut(factory.readBingoRecord("4711_001 612345.10 5201000.00"));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(withPrefix && without);
    EXPECT_FALSE(cut);
    EXPECT_NE(err.find("The camera definition '4711_001 612345.10 5201000.00' cannot be read"), std::string::npos)
        << err;
    for (const auto* p : { withPrefix.get(), without.get() }) {
        EXPECT_EQ(p->name, "4711_001");
        EXPECT_NEAR(p->position.x, 612345.10, 1e-6);
        expectAxes(*p, rx(-0.27) * ry(0.45) * rz(100.8), 1e-7, p->name);
    }
}

TEST(ImageLocator, FoldersInOrderThenExtensionsInOrder)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("search"));
    std::filesystem::create_directories(dir.file("list"));
    // A directory whose name carries a searched extension, so that a test for mere existence would
    // wrongly accept it.
    std::filesystem::create_directories(dir.file("search/folder.tif"));
    // The folders must exist before these files are written. The file secret.jpg lies beside the
    // search folders, so "../secret" would reach a real file if names were simply appended to a
    // folder.
    for (const char* file : { "search/a.jpg", "search/b.tif", "search/b.jpg", "list/a.tif", "list/c.jpg", "secret.jpg" })
        writeFile(dir, file, "x");
    photo::ImageLocator locator;
    locator.setImageExtensions("tif|jpg");
    locator.addSearchDirectory(dir.file("search"));
    locator.addSearchDirectory(dir.file("list"));
    locator.setSearchDepth(1);
    struct Case {
        const char* name;
        const char* found; // empty: not found
    };
    // For "a" the only .tif is in the second folder, so the .jpg of the first must win; for "b"
    // both lie in one folder and the order of the extensions decides.
    const Case cases[] = {
        { "a", "search/a.jpg" }, // the first folder wins over a .tif in the second
        { "b", "search/b.tif" }, // the first extension within a folder
        { "c", "list/c.jpg" },
        { "folder", "" }, // a directory is no image
        { "missing", "" },
        { "../secret", "" }, // never outside the folders
        { "..", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.found) {
            EXPECT_EQ(locator.findImage(c.name), dir.file(c.found));
            continue;
        }
        try {
            locator.findImage(c.name);
            // Reached only when findImage returns instead of throwing; the failure is recorded
            // without ending the test.
            ADD_FAILURE() << "found";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("cannot locate the image identified as '") + c.name + "'");
        }
    }
    photo::ImageLocator split;
    // Commas, bars and semicolons all separate, blanks around a name are dropped, and the empty
    // part between two semicolons gives no extension.
    for (const char* text : { "jpg, tif", "jpg|tif", " jpg ;; tif ", "jpg,tif" }) {
        photo::ImageLocator l;
        l.setImageExtensions(text);
        EXPECT_EQ(l.extensions(), (std::vector<std::string> { "jpg", "tif" })) << text;
    }
    split.setImageExtensions("tif;tiff;jpg;jpeg");
    EXPECT_EQ(split.extensions().size(), 4u);
}

} // namespace cameralisttest
