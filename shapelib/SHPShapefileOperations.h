#pragma once
// Shapefiles on disk through OGR's "ESRI Shapefile" driver: creating,
// deleting, saving under a new name (enciphering the coordinates again when
// the file was opened enciphered), copying features between open files and
// copying the files of a shapefile.
//
// A shapefile on disk is the four files NAME.shp, NAME.shx, NAME.dbf and
// NAME.prj, where NAME is the file name without its last extension (as the
// driver names them), in the directory of the given path; a name with more
// dots keeps them ("a.b.shp" is "a.b"), and NAME.cpg where the file
// declares the encoding of its texts.
//
// Every failure is logged as an error line and answered with null or false.
// GUI thread only.

#include <functional>
#include <string>

class OGRSpatialReference;

namespace shp {

class SHPShapefile;
class SHPShapefileRenderer;

// Directory and file name without its last extension ("/d/a.b.shp" ->
// "/d/a.b").
std::string shapefileBasePath(const std::string& fileName);

// A new, empty shapefile, open for features: a renderable one registered
// with the renderer when one is given, else a plain one. Null when the name
// is empty, a file of that name exists, or the files cannot be made.
SHPShapefile* createShapefile(const char* fileName, OGRSpatialReference* reference, unsigned geometryType,
    bool enciphered, SHPShapefileRenderer* renderer);
// Null without a renderer, else createShapefile with it.
SHPShapefile* createRenderableShapefile(SHPShapefileRenderer* renderer, const char* fileName,
    OGRSpatialReference* reference, unsigned geometryType, bool enciphered);
// Deletes every file of the shapefile.
bool deleteShapefile(const char* fileName);
// Writes the file's fields and the features of its objects (in object
// order) as a new shapefile, its texts in the encoding they came in (the
// source's declared encoding, UTF-8 for UTF-8 text from other layers, the
// bytes unchanged where none is declared); coordinates are enciphered when
// the file was opened enciphered. The flag only marks the temporary file object. False
// when the target cannot be made, a feature cannot be written, or the
// written file, read back, does not hold every feature; then reason (when
// given) receives what went wrong, in OGR's words where OGR said it.
bool saveShapefileAs(SHPShapefile* shapefile, const char* fileName, bool enciphered, std::string* reason = nullptr);
// Appends every feature of the source's layer to the target's layer: the
// geometry and the values of the fields that the target has under the same
// name, texts recoded from the source's text encoding to the target's; no
// coordinate transformation.
void copyFeatures(SHPShapefile* source, SHPShapefile* target);
// Copies the four files of the source to the target's name, and its .cpg
// when it has one; existing target files are not overwritten. True when all
// these copies succeeded.
bool copyShapefileFiles(const std::string& sourcePath, const std::string& targetPath);
// Puts the files of the complete copy at copyPath in place of the
// shapefile at path without ever leaving a half-written mix: each file of
// the copy is first copied beside its target (checked for its full size),
// the originals are kept aside as backups, and only then each copy is
// renamed over its original (an atomic step of the file system). Any
// failure removes what was made and puts every original back. Files the
// copy lacks (a .prj, a .cpg) stay as they were. False with the reason in
// error; the copy itself is left as it is.
bool replaceShapefileFiles(const std::string& copyPath, const std::string& path, std::string& error);
// How files are renamed over each other (tests make it fail); an empty
// function restores std::rename.
using FileRenameFunction = std::function<bool(const std::string& from, const std::string& to)>;
void setFileRenameHook(FileRenameFunction hook);

} // namespace shp
