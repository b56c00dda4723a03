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

    // Throws std::runtime_error without a file scanner.
    void initialize() override;

    // 1 when the style name is the plain name of the kind, else 0.
    static int styleFit(int kind, const std::string& styleName);
    // Each folder followed by its sub-folders, depth first, in name order.
    static std::vector<std::string> folderTree(const std::string& folder);
};
