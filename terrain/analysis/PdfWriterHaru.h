#pragma once
// The document writer for PDF files, over libharu.
//
// Pages are A4 portrait (595.276 x 841.89 points; 595 x 841 as whole points). Texts
// are written in the Windows Latin-1 encoding (WinAnsiEncoding), so that
// every letter of ISO 8859-1 prints, the euro sign and typographic quotes
// too; other characters become '?'.
//
// Fonts: setFont takes the name of a loaded TrueType font (its PostScript
// name, "DejaVuSans-Bold") or of one of the 14 standard PDF fonts
// ("Helvetica"); another name is looked up through fontconfig
// ("Arial-Black" is family "Arial", style "Black") and the face fontconfig
// knows for it is loaded and embedded; a name fontconfig does not know gives
// the default font, found the same way, and a default font that is not found
// either ("Helvetia") gives "Helvetica".
//
// Images: PNG files are decoded by the toolkit (libharu's own reader ends the
// process on a damaged file) and placed as RGB, transparency laid over
// white; JPEG files go in as they are. Images over 4096 pixels wide or high
// are refused.
//
// A document that met an error while it was drawn (text without a font, a
// failed call) is not saved: save() returns false, so that no document that
// lost some of its content is reported as written. Saving writes a temporary
// file beside the target and renames it.

#include "terrain/analysis/DocumentWriter.h"

#include <map>
#include <set>
#include <string>

class PdfWriterHaru : public DocumentWriter {
public:
    PdfWriterHaru();
    ~PdfWriterHaru() override;

    int pageWidth() const override { return m_pageWidth; }
    int pageHeight() const override { return m_pageHeight; }
    void loadFonts(const std::vector<std::string>& folders) override;
    void setMargins(int left, int right, int top, int bottom) override;
    void newPage() override;
    void setFont(const std::string& name, unsigned int size) override;
    int textWidth(const std::wstring& text) override;
    int fontSize() const override { return m_fontSize; }
    void drawText(int x, int y, const std::wstring& text) override;
    void drawCenteredText(int y, const std::wstring& text) override;
    bool save(const std::string& file) override;
    void addImage(const std::string& file, int x, int y, int alignment, int* width, int* height) override;

    // Names of the TrueType fonts that setFont accepts so far.
    const std::set<std::string>& fontNames() const { return m_fontNames; }
    // The name of the font that the last setFont selected.
    const std::string& currentFontName() const { return m_currentFont; }
    int pageCount() const { return m_pageCount; }

    // The bytes a wide text is written with (WinAnsiEncoding).
    static std::string encodeText(const std::wstring& text);
    // Whether the name is one of the 14 standard PDF fonts.
    static bool isStandardFont(const std::string& name);

protected:
    // Progress (level 1) and error (level 0) messages; errors are logged and
    // kept as the last error.
    virtual void message(int level, const std::string& text);

    int textAreaHeight() const override;
    int fontDescent() const override;
    bool continueOnNewPage() override;

private:
    static void onErrorCallback(unsigned long errorNo, unsigned long detailNo, void* userData);
    void onError(unsigned long errorNo, unsigned long detailNo);
    void newDocument(void** document);
    void* loadImage(const std::string& file, int* width, int* height);
    // The font name of a TrueType file loaded into the document, empty when
    // it does not load (the document is left without an error).
    std::string loadFontFile(const std::string& file, int faceIndex);
    // The font to fetch for a requested name, empty when there is none.
    std::string resolveFont(const std::string& name);

    void* m_document = nullptr;
    void* m_page = nullptr;
    void* m_font = nullptr;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    int m_fontSize = 0;
    int m_leftMargin = 0;
    int m_rightMargin = 0;
    int m_topMargin = 0;
    int m_bottomMargin = 0;
    std::set<std::string> m_fontNames;

    int m_pageCount = 0;
    std::string m_requestedFont;
    std::string m_currentFont;
    // Font files loaded into the document, with the names they gave.
    std::map<std::string, std::string> m_loadedFiles;
    // Names looked up through fontconfig, with the font they gave (empty:
    // none).
    std::map<std::string, std::string> m_resolvedNames;
    // Set by libharu's error handler; cleared where the writer itself
    // recovers from the error.
    bool m_failed = false;
    unsigned long m_errorNo = 0;
};
