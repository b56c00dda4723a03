#pragma once
// photo::CameraFactory reads the photographs of aerial surveys: camera
// lists of the supported formats or lists of external parameter files, each
// photograph with the camera model of its type and serial, found in a
// camera definition file or else in the built-in table of PinholeCamera.
// photo::PhotographFactory is the factory the add operation creates.
//
// Camera definition files are configuration files of key = value lines;
// "[section]" prefixes the following keys with "section."; "#" starts a
// comment; a key given twice, a number that is none, or a line of another
// form makes the file unreadable (the reason names the key or the line):
//
//   [UltraCam Xp]
//   focalWidth = 103.86
//   focalHeight = 67.86
//   [UltraCam Xp.1234]
//   rotAngle = 90
//   principalPointX = 0
//   principalPointY = 0.12
//   focalLength = 100.5
//
// The sensor size is per type (T.focalWidth, T.focalHeight), the rest per
// type and serial (T.S.rotAngle ...), or per type where the list gives no
// serial. A section that lacks one of the six values, or a file that cannot
// be read, falls back to the built-in values with messages on standard
// error naming the key or the file; each section is looked up once per
// factory, failures included.
//
// Camera lists (fields separated by white space, angles in gon unless
// said otherwise; R is the photograph's orientation, camera axes to the
// list's axes, a product applying its right factor first):
//
//   BINGO                  ORIA name X Y Z A1 A2 A3 (only lines beginning with
//                          "ORIA "); X taken modulo 1000000; single-precision
//                          angles; R = Rx(A2) Ry(A1) Rz(A3 + 100 gon)
//   DLR Camera List        name X Y Z A1 A2 A3, from the second line after a
//                          line beginning with "----" when there is one;
//                          R = Rz(A3) Ry(A2) Rx(A1) Rz(90 degrees)
//   Aerowest Camera List   name X Y Z omega phi kappa in degrees; the serial is
//                          the 3 characters after the name's last "_" (its
//                          first 3 without one); R = Rx(omega) Ry(phi)
//                          Rz(kappa) Rz(the camera's rotation angle)
//   BSF Camera List        name X Y Z A1 A2 A3; the serial is the name's 6th
//                          character; R = Ry(A1) Rx(A2) Rz(A3)
//
// Aerowest and BSF lines shorter than 13 characters are ignored, and so are
// lines whose name begins with "#" or "*". A record that lacks a value (or
// whose value is no finite number), whose camera is unknown, or a BSF name
// shorter than 5 characters, is skipped with a line on standard error naming
// the list's line and the record ("error processing line N" on standard
// output for the DLR list); nothing is ever made of undefined values.
//
// Photographs returned by readCameraList are the caller's; their camera
// models belong to CameraStore. GUI thread only.

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace photo {

class PinholeCamera;
struct Photograph;

// The outcome of reading one section of a definition.
struct CameraDefinition {
    enum Status { Found, Missing, Unreadable };
    Status status = Unreadable;
    // Found: the values.
    double rotationAngle = 0.0, focalLength = 0.0, focalWidth = 0.0, focalHeight = 0.0;
    double principalPointX = 0.0, principalPointY = 0.0;
    // Missing: the text naming the missing key; Unreadable: the reason.
    std::string message;
};

// Reads the six values of type and serial from definition text. Never throws.
CameraDefinition parseCameraDefinition(std::istream& in, const std::string& type, const std::string& serial);

class CameraFactory {
public:
    CameraFactory(std::string definitionFile, std::string cameraType);
    virtual ~CameraFactory();
    CameraFactory(const CameraFactory&) = delete;
    CameraFactory& operator=(const CameraFactory&) = delete;

    // The camera type that makes readCameraList read a list of parameter files.
    static const char* const externalDescription;

    // Reads the list into new photographs appended to photographs (the
    // caller's). A list of parameter files that cannot be opened, or a
    // format that is none of listFormats, throws std::runtime_error; the
    // list readers report an unreadable file with false.
    bool readCameraList(const std::string& listFile, const std::string& format, std::vector<Photograph*>& photographs);
    std::vector<Photograph*> readCameraList(const std::string& listFile, const std::string& format);
    // A camera list of one of listFormats from a stream; listName names it
    // in the messages. An unknown format throws as above; false when the
    // shared camera of the list is unknown.
    bool readCameraListText(
        std::istream& in, const std::string& listName, const std::string& format, std::vector<Photograph*>& photographs);
    // One orientation record typed as a line of a BINGO list, with or
    // without its leading "ORIA "; null (with a message) when it lacks a
    // value or the camera is unknown.
    Photograph* readBingoRecord(const std::string& line);

    static std::vector<std::string> listFormats();
    static std::vector<std::string> cameraTypes();

    // The camera of type and serial from the definition file (see the top),
    // or the built-in one; null when neither knows it.
    const PinholeCamera* readDefinition(const std::string& type, const std::string& serial);
    // One external parameter file; null when it cannot be used.
    Photograph* readParameterFile(const std::string& path);
    // The parameter file's text; path names the photograph and the messages.
    Photograph* readParameterText(std::istream& in, const std::string& path);

    const std::string& cameraType() const { return m_cameraType; }
    const std::string& definitionFile() const { return m_definitionFile; }
    // Sections looked up so far, with their result (possibly null).
    const std::map<std::string, const PinholeCamera*>& cameras() const { return m_cameras; }
    // How often the definition file was read.
    int definitionReads() const { return m_definitionReads; }

protected:
    // The list readers, one per format; each appends to photographs and
    // reports whether the file could be read.
    virtual bool readBingo(const std::string& listFile, std::vector<Photograph*>& photographs);
    virtual bool readDlrList(const std::string& listFile, std::vector<Photograph*>& photographs);
    virtual bool readAerowestList(const std::string& listFile, std::vector<Photograph*>& photographs);
    virtual bool readBsfList(const std::string& listFile, std::vector<Photograph*>& photographs);

    // The readers over the list's text.
    bool readBingoText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs);
    bool readDlrText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs);
    bool readAerowestText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs);
    bool readBsfText(std::istream& in, const std::string& listName, std::vector<Photograph*>& photographs);

private:
    bool readParameterFileList(const std::string& listFile, std::vector<Photograph*>& photographs);
    // The list file opened (a message on the error stream when it cannot
    // be) and read by the reader.
    using TextReader = bool (CameraFactory::*)(std::istream&, const std::string&, std::vector<Photograph*>&);
    bool readListFile(const std::string& listFile, std::vector<Photograph*>& photographs, TextReader read);

    std::string m_cameraType;
    std::string m_definitionFile;
    std::map<std::string, const PinholeCamera*> m_cameras;
    int m_definitionReads = 0;
};

class PhotographFactory : public CameraFactory {
public:
    PhotographFactory(std::string definitionFile, std::string cameraType);
};

} // namespace photo
