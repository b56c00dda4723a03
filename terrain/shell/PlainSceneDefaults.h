#pragma once
// What a scene that names only its dataset gets from the program itself, so
// that it opens like the demo: the program's own images (the sky faces, the
// compass rose, the logo) in the folder "images" beside the program, looked
// in after the scene's image folders; its sky and logo when the scene names
// none; no overview map window when the scene opened no map (an empty one
// would cover the view). Each default taken is said in an info line.

#include <string>

class INIFile;

namespace plainscene {

// The names of the six sky faces the program brings, in the order of
// SKYBOX_IMAGE_0 ... _5: below, above, north, south, west, east.
extern const char* const kSkyFaces[6];

// The folder of the program's own images: "images" beside programPath.
std::string programImageFolder(const std::string& programPath);

// Appends the program's image folder to the image folders, when it exists.
void addProgramImages(const std::string& programPath);

// The sky and the logo of the program's image folder, for the keys the
// scene leaves out (SKYBOX_IMAGE, SHOW_LOGO), when that folder holds them.
void fillDefaults(INIFile& store, const std::string& imageFolder);

// SHOW_MAP off when no overview map was opened (the scene named none, or it
// did not open).
void withoutOverviewMap(INIFile& store, bool mapOpened);

} // namespace plainscene
