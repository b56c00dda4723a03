#pragma once
// Writes the description page of every search result: a small HTML file in
// the result folder (the search uses "html/"), named "-" + the item's title
// with characters that do not belong in a file name replaced by "_", and
// records the page's address (link base + file name) in the item's
// descriptionPage.
//
// The title and the link come from the service and are escaped in the page;
// the description is the partner's HTML and stays as it is: the program's
// HTML view runs no scripts and loads nothing but files and web pages.
//
// GUI thread only.

#include <filesystem>
#include <string>

namespace GeoDataImport {

class MapItem;

class HtmlDescriptionWriter {
public:
    // Creates the folder when missing and checks that a file can be made in
    // it. Throws std::runtime_error when the path is taken by something
    // else than a folder or no file can be created there ("Can't create
    // file in html folder"); errors of the file system while creating the
    // folder come as std::filesystem::filesystem_error. An empty link base
    // becomes the folder's path with a trailing separator.
    HtmlDescriptionWriter(const std::filesystem::path& folder, const std::string& linkBase,
        const std::string& styleSheet, bool overwrite);

    // Writes the item's page, sets its descriptionPage (also when the file
    // could not be written, with a warning) and returns the file name.
    std::string writePage(MapItem* item);
    // The page's text.
    std::string pageHtml(const MapItem* item) const;

    // "-" + the title with \ / : * ? " < > | blank, tab, line feed and the
    // other control characters replaced by "_", at most kMaxTitleBytes of
    // it (cut at a character's start).
    static std::string pageBaseName(const std::string& title);
    // Text for an HTML element or a quoted attribute.
    static std::string escape(const std::string& text);

    static constexpr std::size_t kMaxTitleBytes = 160;
    // Names tried for one page when overwriting is off and names are taken.
    static constexpr int kMaxNameAttempts = 8;

    const std::string& linkBase() const { return m_linkBase; }

private:
    std::filesystem::path m_folder;
    std::string m_linkBase;
    std::string m_styleSheet;
    bool m_overwrite;
};

} // namespace GeoDataImport
