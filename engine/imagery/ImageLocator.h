#pragma once
// photo::ImageLocator finds the image file of a photograph by its name:
//
//   photo::ImageLocator locator;
//   locator.setImageExtensions("tif;tiff;jpg;jpeg");
//   locator.addSearchDirectory("/data/flight12/images");
//   locator.addSearchDirectory("/data/flight12");     // the camera list's folder
//   const std::string image = locator.findImage(photograph);
//
// For each directory in the order added, for each extension in the order
// given, the first directory/name.extension that exists as a regular file;
// none throws std::runtime_error "cannot locate the image identified as
// 'NAME'". Only the directories themselves are searched, never below them.
// A name that would leave the directory (a path separator, "." or "..") is
// never found: names come from camera lists written elsewhere.

#include <string>
#include <vector>

namespace photo {

struct Photograph;

class ImageLocator {
public:
    // Splits the text at every blank, ",", ";" and "|", drops empty pieces
    // and appends the rest to the extensions.
    void setImageExtensions(const std::string& text);
    void addSearchDirectory(const std::string& path);
    // Kept for callers that set it; the search stays in the directories.
    void setSearchDepth(int depth) { m_searchDepth = depth; }

    std::string findImage(const Photograph& photograph) const;
    std::string findImage(const std::string& name) const;

    int searchDepth() const { return m_searchDepth; }
    const std::vector<std::string>& extensions() const { return m_extensions; }
    const std::vector<std::string>& searchDirectories() const { return m_searchDirectories; }

private:
    int m_searchDepth = 0;
    std::vector<std::string> m_extensions;
    std::vector<std::string> m_searchDirectories;
};

} // namespace photo
