/*
 * Builds the mapper's family table from font files on disk. readFaces turns a set of folders into
 * a flat, ordered list of face records, and initialize folds that list into families, keeping one
 * file per kind of style. The listing and opening can run early on another thread through
 * prefetch, which leaves its result in one process-wide slot that the next initialize empties. The
 * order of the records matters, because it decides between files that fit a kind equally well.
 */
#include "overlaylib/FreeTypeFontMapper.h"

#include "overlaylib/LocatedError.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// What one font file says about its face.
struct FaceRecord {
    std::string file;
    std::string family;
    std::string style;
    bool bold = false;
    bool italic = false;
};

// The font files of the folders (each with its sub-folders, each level in
// name order) opened one by one; files FreeType cannot open or without a
// family name are left out.
std::vector<FaceRecord> readFaces(const std::set<std::string>& folders, FontMapper::FileScanner& scanner)
{
    std::vector<std::string> files;
    for (const std::string& folder : folders)
        for (const std::string& level : FreeTypeFontMapper::folderTree(folder)) {
            // A fresh list for each level limits the sort to that level, so parent folders stay
            // ahead of their sub-folders.
            std::vector<std::string> found;
            scanner.scan(level, "*.otf;*.ttf", found, false);
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        }

    std::vector<FaceRecord> faces;
    // Each call has a FreeType library of its own, so a call on the prefetch thread shares no
    // FreeType object with the GUI thread.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0 || !library)
        return faces;
    for (const std::string& file : files) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), 0, &face) != 0 || !face)
            continue;
        if (face->family_name) {
            FaceRecord record;
            record.file = file;
            // The names belong to the face and vanish with FT_Done_Face, hence the copies into the
            // record.
            record.family = face->family_name;
            record.style = face->style_name ? face->style_name : "";
            record.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            record.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            faces.push_back(std::move(record));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return faces;
}

struct FacePrefetch {
    std::set<std::string> folders;
    std::future<std::vector<FaceRecord>> faces;
};

FacePrefetch& facePrefetch()
{
    // Destroying a future from std::async waits for its task, so a prefetch that nobody collected
    // is waited for at program exit.
    static FacePrefetch prefetch;
    return prefetch;
}

} // namespace

FreeTypeFontMapper::FreeTypeFontMapper() = default;
FreeTypeFontMapper::~FreeTypeFontMapper() = default;

int FreeTypeFontMapper::styleFit(int kind, const std::string& styleName)
{
    // Whole upper-cased names are compared: "Bold" fits BoldKind, while "Condensed Bold" gives 0.
    // A kind that is none of the three others is measured against the regular names.
    static const char* const regular[] = { "REGULAR", "BOOK", "NORMAL", "ROMAN", "PLAIN", nullptr };
    static const char* const italic[] = { "ITALIC", "OBLIQUE", nullptr };
    static const char* const bold[] = { "BOLD", nullptr };
    static const char* const boldItalic[] = { "BOLD ITALIC", "BOLD OBLIQUE", "BOLDITALIC", "BOLDOBLIQUE", nullptr };
    const char* const* names = kind == BoldItalicKind ? boldItalic
        : kind == BoldKind                          ? bold
        : kind == ItalicKind                        ? italic
                                                    : regular;
    const std::string upper = upperCased(styleName);
    for (; *names; ++names)
        if (upper == *names)
            return 1;
    return 0;
}

std::vector<std::string> FreeTypeFontMapper::folderTree(const std::string& folder)
{
    // The folder itself is listed even when it cannot be read; an error while iterating ends the
    // loop and keeps the children found so far.
    std::vector<std::string> tree { folder };
    std::error_code ec;
    std::vector<std::string> children;
    for (fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one entry whose type cannot be read does not end the loop.
        std::error_code typeError;
        // Linked folders are not followed, so that a link cycle cannot hold the scan.
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            children.push_back(it->path().string());
    }
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        std::vector<std::string> sub = folderTree(child);
        tree.insert(tree.end(), sub.begin(), sub.end());
    }
    return tree;
}

void FreeTypeFontMapper::prefetch(const std::vector<std::string>& folders, FileScanner* scanner)
{
    // Ownership is taken before the checks, so the scanner is also deleted when the call returns
    // early.
    std::unique_ptr<FileScanner> owned(scanner);
    FacePrefetch& pending = facePrefetch();
    if (!owned || pending.faces.valid())
        return;
    pending.folders = std::set<std::string>(folders.begin(), folders.end());
    // The task gets its own copy of the folder set and owns the scanner, so it touches neither the
    // slot nor a mapper.
    pending.faces = std::async(std::launch::async,
        [folders = pending.folders, scanner = std::shared_ptr<FileScanner>(std::move(owned))] {
            return readFaces(folders, *scanner);
        });
}

void FreeTypeFontMapper::initialize()
{
    if (!fileScanner())
        throw locatedError(__FILE__, "FreeTypeFontMapper::initialize",
            "No file scanner assigned! Font directories could not be scanned.");
    clearFamilies();

    std::vector<FaceRecord> faces;
    FacePrefetch& pending = facePrefetch();
    if (pending.faces.valid()) {
        // get() waits for the thread, rethrows what it threw and leaves the future invalid, which
        // lets a later prefetch start.
        std::vector<FaceRecord> prefetched = pending.faces.get();
        // Both sides are sets, so the order and repetition of folders do not matter; the slot's
        // folders are cleared whether or not they match.
        if (std::exchange(pending.folders, {}) == folders())
            faces = std::move(prefetched);
        else
            faces = readFaces(folders(), *fileScanner());
    } else {
        faces = readFaces(folders(), *fileScanner());
    }

    for (const FaceRecord& face : faces) {
        const int kind = face.bold && face.italic ? BoldItalicKind : face.bold ? BoldKind : face.italic ? ItalicKind : Regular;
        const int fit = styleFit(kind, face.style);
        Family& family = familyRecord(face.family);
        int& kept = family.fit[kind == Regular ? 0 : kind == ItalicKind ? 1 : kind == BoldKind ? 2 : 3];
        // A kind whose bit is missing takes the file at hand. For bold files in the order
        // "Condensed Bold" (0), "Bold" (1), "Light Bold" (0), the second replaces the first and
        // the third is passed over.
        if (!(family.styles & kind) || fit >= kept) {
            family.styles |= kind;
            family.path(kind) = face.file;
            kept = fit;
        }
    }
}
