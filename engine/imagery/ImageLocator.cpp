/*
 * Resolves a photograph's name to an image file by trying directory and extension combinations
 * until one exists. Both lists only grow, and their order sets the priority, with directories
 * ahead of extensions. They must be filled before findImage, which throws if either is empty.
 */
#include "engine/imagery/ImageLocator.h"

#include "engine/imagery/Photograph.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace photo {

void ImageLocator::setImageExtensions(const std::string& text)
{
    std::string piece;
    // The added blank ends the last piece, so "tif;jpg" yields "jpg" as well without a separate
    // step after the loop.
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == ';' || c == '|') {
            if (!piece.empty())
                m_extensions.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
}

void ImageLocator::addSearchDirectory(const std::string& path)
{
    m_searchDirectories.push_back(path);
}

std::string ImageLocator::findImage(const Photograph& photograph) const
{
    return findImage(photograph.name);
}

std::string ImageLocator::findImage(const std::string& name) const
{
    // An embedded NUL would cut the path short in the system call and drop the extension, so such
    // names are refused too.
    const bool staysInside = !name.empty() && name != "." && name != ".."
        && name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
    if (staysInside) {
        for (const std::string& directory : m_searchDirectories)
            for (const std::string& extension : m_extensions) {
                const fs::path candidate = fs::path(directory) / (name + "." + extension);
                std::error_code error;
                // With the error code, a directory that cannot be read counts as no match and the
                // search goes on instead of throwing.
                if (fs::is_regular_file(candidate, error))
                    return candidate.string();
            }
    }
    throw std::runtime_error("cannot locate the image identified as '" + name + "'");
}

} // namespace photo
