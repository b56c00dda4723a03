/*
 * Turns a LinkFileContent into INI text and writes it to disk, plain or enciphered. linkFileText()
 * does all the formatting without checking any value; writeLinkFile() only chooses how the text is
 * stored.
 */
#include "tools/datasettools/LinkFileWriter.h"

#include "config/INIFile.h"

#include <fstream>
#include <sstream>

namespace storewriter {

std::string linkFileText(const LinkFileContent& content)
{
    std::ostringstream text;
    text << "src_dataset = " << content.sourceDataset << "\n";
    text << "src_trunklevels = " << content.trunkLevels << "\n";
    if (content.hasPriority)
        text << "priority = " << content.priority << "\n";
    // The bare key is used for exactly one destination with numbering off; two or more are
    // numbered regardless.
    const bool numbered = content.numberedDestinations || content.destinations.size() != 1;
    for (std::size_t i = 0; i < content.destinations.size(); ++i) {
        text << "destination_dataset";
        if (numbered)
            text << "_" << i;
        text << " = " << content.destinations[i].name << "\n";
    }
    // Sections need a pass of their own after the root keys, since in an INI file a key below a
    // section heading belongs to that section.
    for (const LinkDestination& d : content.destinations) {
        if (!d.section)
            continue;
        text << "\n[" << d.name << "]\n";
        text << "src_x = " << d.srcX << "\nsrc_y = " << d.srcY << "\nsrc_level = " << d.srcLevel << "\n";
        text << "src_extent_x = " << d.extentX << "\nsrc_extent_y = " << d.extentY << "\n";
        text << "dst_x = " << d.dstX << "\ndst_y = " << d.dstY << "\ndst_level = " << d.dstLevel << "\n";
        text << "dst_encrypted = " << (d.encrypted ? 1 : 0) << "\n";
    }
    return text.str();
}

bool writeLinkFile(const std::string& path, const LinkFileContent& content, std::string* error, bool enciphered,
    const std::string& header)
{
    const std::string text = linkFileText(content);
    bool written = false;
    if (enciphered) {
        INIFile file;
        std::istringstream in(text);
        // The text is parsed first because the INI store enciphers its own contents, not a string.
        file.loadFromStream(in);
        written = file.saveEncrypted(path, header);
    } else {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the state is read, so that a failed write shows; a failed open shows in
        // it too.
        out.flush();
        written = static_cast<bool>(out);
    }
    if (!written && error)
        *error = "cannot write " + path;
    return written;
}

} // namespace storewriter
