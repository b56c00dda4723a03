#pragma once
// Knows which font file holds a family in a given style.
//
// The family table is filled once by initialize() (see FreeTypeFontMapper)
// from the files that the file scanner lists in the font folders; families
// installed later are not seen. Family names match without regard to ASCII
// case. GUI thread only.

#include <map>
#include <set>
#include <string>
#include <vector>

class FontMapper {
public:
    // Lists the font files of one folder.
    class FileScanner {
    public:
        // Appends the paths of the plain files directly in folder whose names
        // match one of the patterns ("*.otf;*.ttf": separated by ';' or ',');
        // empties files first unless append is set.
        virtual void scan(const std::string& folder, const std::string& patterns, std::vector<std::string>& files,
            bool append)
            = 0;
        virtual ~FileScanner();
    };

    // Style kinds of a family's files.
    enum Kind { Regular = 1, ItalicKind = 2, BoldKind = 4, BoldItalicKind = 8 };

    struct Family {
        std::string name; // as written in the first file found
        int styles = 0; // Kind bits present
        std::string regularPath;
        std::string italicPath;
        std::string boldPath;
        std::string boldItalicPath;
        // How well each kind's file fits its kind (see FreeTypeFontMapper).
        int fit[4] = { 0, 0, 0, 0 };

        std::string& path(int kind);
        const std::string* pathOf(int kind) const;
    };

    FontMapper();
    FontMapper(const FontMapper&) = delete;
    FontMapper& operator=(const FontMapper&) = delete;
    virtual ~FontMapper();

    // Fills the family table from the folders.
    virtual void initialize() = 0;
    // The file of the family for the style bits (2 italic, 4 bold), or ""
    // when the family is unknown or has no file the style allows; kind
    // receives the Kind of the file chosen.
    virtual std::string mapFont(const std::string& family, unsigned style, int* kind = nullptr);

    // Takes ownership; a different scanner replaces (and deletes) an owned one.
    void setFileScanner(FileScanner* scanner);
    FileScanner* fileScanner() const { return m_fileScanner; }

    void addFolder(const std::string& folder) { m_folders.insert(folder); }
    const std::set<std::string>& folders() const { return m_folders; }

    const std::vector<Family>& families() const { return m_families; }
    // The family record of the name (any ASCII case), or null.
    const Family* family(const std::string& name) const;

    // The C library's per-byte upper case, as the family index keys names.
    static std::string upperCased(const std::string& name);

protected:
    // The record of the name, created empty when it is new.
    Family& familyRecord(const std::string& name);
    void clearFamilies();

private:
    FileScanner* m_fileScanner = nullptr;
    bool m_ownsFileScanner = false;
    std::set<std::string> m_folders;
    std::vector<Family> m_families;
    std::map<std::string, std::size_t> m_familyIndex;
};
