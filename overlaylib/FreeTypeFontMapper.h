#pragma once
// The font mapper over FreeType: initialize() opens every font file of the
// font folders and records its family name and style.
//
// Font folders here are trees (/usr/share/fonts/truetype/<family>/...): each
// folder is scanned together with its sub-folders, each level in name order,
// so the table does not depend on the order in which a file system lists
// its entries. When a family has several files of one kind (a family that
// also ships condensed or light faces), the face whose style name is the
// plain name of its kind ("Regular", "Book", "Bold", "Italic", "Oblique",
// "Bold Italic", ...) is kept; among equally fitting faces the later file wins.
//
// GUI thread only.

#include "overlaylib/FontMapper.h"

class FreeTypeFontMapper : public virtual FontMapper {
public:
    FreeTypeFontMapper();
    ~FreeTypeFontMapper() override;

    // Throws std::runtime_error without a file scanner. Takes the faces a
    // prefetch found for exactly this mapper's folders instead of listing
    // and opening the files itself.
    void initialize() override;

    // Lists the font files of the folders with the scanner (taken over) and
    // opens them on a thread of its own; the next initialize() of a mapper
    // with the same folders waits for them and takes them, any other drops
    // them. Nothing while a prefetch is pending. GUI thread.
    static void prefetch(const std::vector<std::string>& folders, FileScanner* scanner);

    // 1 when the style name is the plain name of the kind, else 0.
    static int styleFit(int kind, const std::string& styleName);
    // Each folder followed by its sub-folders, depth first, in name order.
    static std::vector<std::string> folderTree(const std::string& folder);
};
