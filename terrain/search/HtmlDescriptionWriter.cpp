/*
 * Turns search items into small HTML pages on disk and leaves each page's address in its item. The
 * constructor settles the folder and the link base or throws, so later calls can rely on both. For
 * each item a file name is derived from the title, varied while it is taken if overwriting is off,
 * and the page text is built around the escaped title and link. The item gets its address even
 * when no file was written, so the address is no proof of a page.
 */
#include "terrain/search/HtmlDescriptionWriter.h"

#include "foundation/Log.h"
#include "terrain/search/MapItem.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace GeoDataImport {

HtmlDescriptionWriter::HtmlDescriptionWriter(const std::filesystem::path& folder, const std::string& linkBase,
    const std::string& styleSheet, bool overwrite)
    : m_folder(folder)
    , m_styleSheet(styleSheet)
    , m_overwrite(overwrite)
{
    namespace fs = std::filesystem;
    if (!fs::exists(m_folder))
        fs::create_directories(m_folder);
    // A plain file at this path passes the exists() test above, so nothing is created and the
    // clash is caught here.
    if (!fs::is_directory(m_folder))
        throw std::runtime_error("Specified html folder path (" + m_folder.string()
            + ") already exists and is not a directory! Descriptions will not be saved!\n");
    const fs::path probe = m_folder / "testfile";
    bool created = false;
    {
        // The inner block closes the probe before it is removed; Windows does not delete a file
        // that is still open this way.
        std::ofstream file(probe, std::ios::out | std::ios::binary);
        created = file.is_open();
    }
    if (!created) {
        logging::error() << "Could not create testfile in html folder (" << m_folder.string()
                         << ")! Check access rights\n";
        throw std::runtime_error("Can't create file in html folder");
    }
    fs::remove(probe);
    m_linkBase = linkBase.empty() ? m_folder.string() + std::string(1, fs::path::preferred_separator) : linkBase;
}

std::string HtmlDescriptionWriter::pageBaseName(const std::string& title)
{
    std::string name = "-";
    std::size_t length = title.size();
    if (length > kMaxTitleBytes) {
        // title[length] is the first byte left out. If a two-byte character fills bytes 159 and
        // 160, byte 160 is a continuation byte, so the cut moves back to 159 and drops the whole
        // character.
        length = kMaxTitleBytes;
        // Not inside a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(title[length]) & 0xC0) == 0x80)
            --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case ' ':
            name += '_';
            break;
        default:
            // Bytes from 0x80 up stay as they are, which keeps UTF-8 letters whole. "A/B: C"
            // becomes "-A_B__C".
            name += (c < 0x20 || c == 0x7F) ? '_' : char(c);
        }
    }
    return name;
}

std::string HtmlDescriptionWriter::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the source text, so the "&" of an entity just written is not escaped again:
    // "a<b&c" gives "a&lt;b&amp;c".
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string HtmlDescriptionWriter::pageHtml(const MapItem* item) const
{
    std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                       "\"http://www.w3.org/TR/html4/loose.dtd\">\n"
                       "<html>\n"
                       "<head>";
    if (!m_styleSheet.empty())
        page += "<link href=\"" + escape(m_styleSheet) + "\" rel=\"stylesheet\" type=\"text/css\">";
    page += "</head>\n<body>\n";
    page += "<h2> <a target=\"blank\" href=\"" + escape(item->link) + "\">" + escape(item->title) + " </a> </h2>\n";
    page += item->description + "\n";
    page += "</body>\n</html>\n";
    return page;
}

std::string HtmlDescriptionWriter::writePage(MapItem* item)
{
    std::string name = pageBaseName(item->title);
    std::filesystem::path path = m_folder / (name + ".html");
    bool free = true;
    if (!m_overwrite) {
        std::error_code error;
        // An error while checking counts as a taken name. After kMaxNameAttempts renamed
        // candidates the page is given up.
        for (int attempt = 0; std::filesystem::exists(path, error) || error; ++attempt) {
            if (attempt == kMaxNameAttempts) {
                free = false;
                break;
            }
            // Suffixes pile up: a second clash extends the already extended name.
            name += "-" + std::to_string(std::rand());
            path = m_folder / (name + ".html");
        }
    }
    bool written = false;
    if (free) {
        std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (file.is_open()) {
            file << pageHtml(item);
            // Closing flushes the stream, so a full disk shows up in fail() below.
            file.close();
            written = !file.fail();
        }
    }
    if (!written && logging::warningEnabled(logging::Verbose))
        logging::warning(logging::Verbose)
            << "  Couldn't save html for '" << path.string() << "': file could not be created\n";
    item->descriptionPage = m_linkBase + name + ".html";
    return name + ".html";
}

} // namespace GeoDataImport
