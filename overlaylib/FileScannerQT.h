#pragma once
// Lists the font files of one folder with the toolkit's directory listing.

#include "overlaylib/FontMapper.h"

class FileScannerQT : public FontMapper::FileScanner {
public:
    // Plain files directly in folder (no sub-folders) whose names match one
    // of the patterns, as folder + "/" + name, in name order.
    void scan(const std::string& folder, const std::string& patterns, std::vector<std::string>& files,
        bool append) override;
};
