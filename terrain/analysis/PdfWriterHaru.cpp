/*
 * Builds a PDF with libharu: it loads fonts, adds pages, draws text and images on the newest page,
 * and finally writes the whole document to disk. Callers give positions from the top left margin
 * corner, and the drawing methods turn them into PDF coordinates, which rise from the bottom edge.
 * A page must exist before anything is drawn, and the font has to be set after the page is added,
 * since a new page drops it. libharu reports errors through a callback that raises m_failed, and
 * save refuses to write while that flag stands. Font loading puts the flag back after a failure,
 * as a fallback font can take over.
 */
#include "terrain/analysis/PdfWriterHaru.h"

#include "foundation/Log.h"
#include "overlaylib/FileScannerQT.h"
#include "terrain/analysis/FontFaceLookup.h"

#include <hpdf.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace pdfwriterharu {

// Every text and font goes through this encoding: Windows Latin-1, the
// letters of ISO 8859-1 at their own codes.
const char* const kEncoding = "WinAnsiEncoding";

// Images wider or higher than this (in pixels, one point each: more than
// five A4 pages) are refused before they are decoded.
constexpr int kLargestImageSide = 4096;

// The precision of 12 significant digits affects floating-point values only; integers such as
// error numbers print in full.
template <typename T>
std::string toText(const T& value)
{
    std::ostringstream out;
    out.precision(12);
    out << value;
    if (!out)
        throw std::domain_error(std::string("Value conversion of type \"") + typeid(T).name()
            + "\" to a string faild!");
    return out.str();
}

// The result includes the dot: "maps/Photo.JPG" gives ".jpg". A dot before the last slash belongs
// to a folder, so "v1.2/photo" gives an empty string.
std::string lowerExtension(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string extension = file.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Reads at most four bytes meaningfully, as higher ones would be shifted out. The bytes 01 02 give
// 1 * 256 + 2 = 258.
uint32_t bigEndian(const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// libharu reads a TrueType file's tables where its directory points,
// without checking them against the file: a file that is not a TrueType
// font, or whose directory points outside it, is refused here first. The
// tables libharu parses must be there and hold at least their fixed parts.
bool isTrueTypeFile(const std::string& file, int faceIndex)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // The range is checked before seeking, because a read past the end would put the stream in a
    // failed state and spoil later reads. If the size could not be told it is -1, and this test
    // then refuses each read.
    auto read = [&](std::streamoff at, unsigned char* bytes, std::streamsize count) {
        if (at < 0 || at + count > size)
            return false;
        in.seekg(at);
        return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), count));
    };
    unsigned char header[12];
    if (!read(0, header, 12))
        return false;
    // A single font has its table directory at byte 0. A collection starts with "ttcf", a face
    // count at byte 8 and 4-byte directory offsets from byte 12, so face 2 has its offset at 12 +
    // 4 * 2 = 20.
    std::streamoff directory = 0;
    if (std::memcmp(header, "ttcf", 4) == 0) {
        const uint32_t faces = bigEndian(header + 8, 4);
        if (faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= faces)
            return false;
        unsigned char offset[4];
        if (!read(12 + 4 * static_cast<std::streamoff>(faceIndex), offset, 4))
            return false;
        directory = bigEndian(offset, 4);
        // The face's own header replaces the collection's, so the version and table count checks
        // below serve both kinds of file.
        if (!read(directory, header, 12))
            return false;
    }
    const uint32_t version = bigEndian(header, 4);
    if (version != 0x00010000 && std::memcmp(header, "true", 4) != 0)
        return false;
    const uint32_t tables = bigEndian(header + 4, 2);
    if (tables == 0 || tables > 200)
        return false;
    // Each tag comes with the least length accepted for it. A "head" table of 50 bytes refuses the
    // file, while "glyf" with 0 may be empty but still has to be listed.
    const std::pair<const char*, uint32_t> required[] = {{"head", 54}, {"maxp", 6}, {"hhea", 36}, {"cmap", 4},
        {"hmtx", 4}, {"loca", 2}, {"glyf", 0}, {"name", 6}};
    int found = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        unsigned char entry[16];
        if (!read(directory + 12 + 16 * static_cast<std::streamoff>(t), entry, 16))
            return false;
        // Both values are widened to a signed offset type before they are added. In 32 bits,
        // 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the size test.
        const std::streamoff offset = bigEndian(entry + 8, 4);
        const std::streamoff length = bigEndian(entry + 12, 4);
        if (offset + length > size)
            return false;
        for (const auto& table : required) {
            if (std::memcmp(entry, table.first, 4) == 0) {
                if (static_cast<uint32_t>(length) < table.second)
                    return false;
                ++found;
            }
        }
    }
    return found == static_cast<int>(std::size(required));
}

} // namespace pdfwriterharu

// Loads an image, first into a private document of its own, so that a file
// that fails leaves the writer's document without an error; then, pointed
// at the writer's document, into that one.
class PDFWriterOperationHaru {
public:
    // No error handler is given, so failures in the private document do not reach the writer. If
    // libharu cannot create it, the pointer is null and run has to cope with that.
    PDFWriterOperationHaru()
        : m_document(HPDF_New(nullptr, nullptr))
        , m_ownDocument(true)
    {
    }
    // A copy would free the same private document a second time.
    PDFWriterOperationHaru(const PDFWriterOperationHaru&) = delete;
    PDFWriterOperationHaru& operator=(const PDFWriterOperationHaru&) = delete;
    virtual ~PDFWriterOperationHaru() { releaseDocument(); }
    virtual void run() = 0;

    // Discards the private document; later runs work on document.
    void useDocument(HPDF_Doc document)
    {
        // Images loaded into the private document go with it, so run has to be called again before
        // an image is used.
        releaseDocument();
        m_document = document;
        m_ownDocument = false;
    }

protected:
    HPDF_Doc m_document;

private:
    // Frees the document only if it is the private one; a document set by useDocument belongs to
    // the writer. Clearing both members lets the destructor call this again without a second free.
    void releaseDocument()
    {
        if (m_ownDocument && m_document)
            HPDF_Free(m_document);
        m_document = nullptr;
        m_ownDocument = false;
    }

    bool m_ownDocument;
};

// Chooses the loader by file extension and keeps decoded PNG pixels between runs, so that loading
// into a second document does not decode again. The width and height pointers must be valid when
// an image loads, and are left untouched when none does.
class PDFWriterLoadImageOperationHaru : public PDFWriterOperationHaru {
public:
    PDFWriterLoadImageOperationHaru(const std::string& file, int* width, int* height)
        : m_file(file)
        , m_width(width)
        , m_height(height)
    {
    }

    void run() override
    {
        // Without this, a second run that fails would leave the handle from the first document,
        // which has been freed by then.
        m_image = nullptr;
        if (!m_document)
            return;
        const std::string extension = pdfwriterharu::lowerExtension(m_file);
        // The extension decides, not the content. With any other extension the image stays null,
        // which callers treat as a failed load.
        if (extension == ".png") {
            if (!decodePng())
                return;
            // The buffer has to hold width * height * 3 bytes, as three channels of 8 bits are
            // announced here; decodePng sizes it that way.
            m_image = HPDF_LoadRawImageFromMem(m_document, m_pixels.data(), static_cast<HPDF_UINT>(m_pixelWidth),
                static_cast<HPDF_UINT>(m_pixelHeight), HPDF_CS_DEVICE_RGB, 8);
        } else if (extension == ".jpg" || extension == ".jpeg") {
            m_image = HPDF_LoadJpegImageFromFile(m_document, m_file.c_str());
        }
        if (m_image) {
            *m_width = static_cast<int>(HPDF_Image_GetWidth(m_image));
            *m_height = static_cast<int>(HPDF_Image_GetHeight(m_image));
        }
    }

    HPDF_Image image() const { return m_image; }

private:
    // libharu's own PNG reader ends the process on a damaged file (libpng's
    // error without a way back), so PNG files are decoded here, once, into
    // RGB rows; transparent pixels are laid over the white page.
    bool decodePng()
    {
        // An empty buffer after the first attempt marks a failure, so a bad file is not tried
        // again on the next run.
        if (m_decoded)
            return !m_pixels.empty();
        m_decoded = true;
        QImageReader reader(QFile::decodeName(QByteArray::fromStdString(m_file)), "png");
        // QImageReader takes the size from the file's header, before any pixel memory is needed. A
        // size it cannot tell is invalid and refuses the file.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > pdfwriterharu::kLargestImageSide
            || size.height() > pdfwriterharu::kLargestImageSide)
            return false;
        QImage image = reader.read();
        if (image.isNull())
            return false;
        // Palette, grey and other layouts all become one QRgb per pixel with colour not multiplied
        // by alpha, which the blending below relies on.
        image = image.convertToFormat(QImage::Format_ARGB32);
        m_pixelWidth = image.width();
        m_pixelHeight = image.height();
        m_pixels.resize(static_cast<size_t>(m_pixelWidth) * m_pixelHeight * 3);
        unsigned char* out = m_pixels.data();
        for (int y = 0; y < m_pixelHeight; ++y) {
            // Rows are fetched one by one because QImage may pad them, while the output is packed
            // without gaps.
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < m_pixelWidth; ++x) {
                const int alpha = qAlpha(row[x]);
                // Adding 127 rounds to the nearest value. Channel 10 with alpha 200 gives (2000 +
                // 14025 + 127) / 255 = 63, where the exact result is 62.84. Alpha 255 keeps the
                // channel and alpha 0 gives white, 255.
                for (int channel : {qRed(row[x]), qGreen(row[x]), qBlue(row[x])})
                    *out++ = static_cast<unsigned char>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
            }
        }
        return true;
    }

    std::string m_file;
    int* m_width;
    int* m_height;
    HPDF_Image m_image = nullptr;
    bool m_decoded = false;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    std::vector<unsigned char> m_pixels;
};

PdfWriterHaru::PdfWriterHaru()
{
    newDocument(&m_document);
}

PdfWriterHaru::~PdfWriterHaru()
{
    if (m_document)
        HPDF_Free(static_cast<HPDF_Doc>(m_document));
}

// libharu takes a plain C function, so the writer travels as user data and the call is passed on
// to the object.
void PdfWriterHaru::onErrorCallback(unsigned long errorNo, unsigned long detailNo, void* userData)
{
    static_cast<PdfWriterHaru*>(userData)->onError(errorNo, detailNo);
}

// The flag outlasts the call that failed. Code that can recover from an error has to save m_failed
// beforehand and restore it, as the font loaders do.
void PdfWriterHaru::onError(unsigned long errorNo, unsigned long detailNo)
{
    m_failed = true;
    m_errorNo = errorNo;
    message(0, "Error no: " + pdfwriterharu::toText(errorNo) + " Detail no: " + pdfwriterharu::toText(detailNo));
}

// Level 0 logs an error and sets the last error; other levels only write a verbose log line.
// m_failed is not touched, so an image that fails its trial load is reported but does not keep
// save from writing.
void PdfWriterHaru::message(int level, const std::string& text)
{
    if (level == 0) {
        logging::error() << "PdfWriterHaru: " << text;
        setLastError(text);
    } else {
        logging::warning(logging::Verbose) << "PdfWriterHaru: " << text;
    }
}

void PdfWriterHaru::newDocument(void** document)
{
    // libharu keeps this pointer for its callback, so the writer must stay at the same address as
    // long as the document lives.
    HPDF_Doc created = HPDF_New(&PdfWriterHaru::onErrorCallback, this);
    if (!created)
        throw std::runtime_error("PdfWriterHaru::newDocument: libharu could not create a document");
    HPDF_SetCompressionMode(created, HPDF_COMP_TEXT);
    *document = created;
}

// Returns the name under which the document knows the font, or an empty string on failure.
// Failures are not stored here; resolveFont remembers them by requested name.
std::string PdfWriterHaru::loadFontFile(const std::string& file, int faceIndex)
{
    const auto known = m_loadedFiles.find(file);
    if (known != m_loadedFiles.end())
        return known->second;
    if (!pdfwriterharu::isTrueTypeFile(file, faceIndex)) {
        message(0, "Loading font failed for: " + file);
        return std::string();
    }
    HPDF_Doc document = static_cast<HPDF_Doc>(m_document);
    // The error callback raises m_failed during the load, so the earlier value is kept. A loss
    // recorded before this call must survive the restore.
    const bool before = m_failed;
    const std::string extension = pdfwriterharu::lowerExtension(file);
    const char* name = extension == ".ttc"
        ? HPDF_LoadTTFontFromFile2(document, file.c_str(), static_cast<HPDF_UINT>(faceIndex), HPDF_TRUE)
        : HPDF_LoadTTFontFromFile(document, file.c_str(), HPDF_TRUE);
    if (!name) {
        // The failed load adds nothing to the document; its error is ours
        // to handle, not a loss of content.
        HPDF_ResetError(document);
        m_failed = before;
        message(0, "Loading font failed for: " + file);
        return std::string();
    }
    // The name belongs to libharu; storing it as a string makes a copy that does not depend on the
    // document.
    m_loadedFiles[file] = name;
    m_fontNames.insert(name);
    return name;
}

// Loads the .ttf files found in the folders and lists those that worked. That list is needed if a
// failed load forces a new document, because fonts belong to the document they were loaded into.
void PdfWriterHaru::loadFonts(const std::vector<std::string>& folders)
{
    message(1, "Loading fonts");
    std::vector<std::string> files;
    FileScannerQT scanner;
    for (const std::string& folder : folders)
        scanner.scan(folder, "*.ttf", files, true);
    std::vector<std::string> good;
    bool failed = false;
    const bool before = m_failed;
    for (const std::string& file : files) {
        // A file loaded earlier is skipped but still listed, or it would be missing after a
        // rebuild.
        if (m_loadedFiles.count(file)) {
            good.push_back(file);
            continue;
        }
        if (!pdfwriterharu::isTrueTypeFile(file, 0)) {
            message(0, "Loading font failed for: " + file);
            continue;
        }
        const char* name = HPDF_LoadTTFontFromFile(static_cast<HPDF_Doc>(m_document), file.c_str(), HPDF_TRUE);
        if (name) {
            m_fontNames.insert(name);
            m_loadedFiles[file] = name;
            good.push_back(file);
        } else {
            failed = true;
            message(0, "Loading font failed for: " + file);
        }
    }
    if (failed) {
        // With no page added yet, the document holds nothing but fonts and can be replaced.
        // Otherwise only its error state is reset.
        if (m_pageCount == 0) {
            // A document in libharu's error state is not trusted further:
            // a fresh one gets the good files again.
            HPDF_Free(static_cast<HPDF_Doc>(m_document));
            // Cleared before newDocument, which may throw; the destructor would otherwise free the
            // old document again.
            m_document = nullptr;
            newDocument(&m_document);
            // These names and the font handle refer to the freed document. Emptying
            // m_resolvedNames also makes resolveFont load again any font that came from outside
            // the scanned folders.
            m_loadedFiles.clear();
            m_resolvedNames.clear();
            m_fontNames.clear();
            m_font = nullptr;
            for (const std::string& file : good) {
                message(1, "Loading font: " + file);
                const char* name = HPDF_LoadTTFontFromFile(static_cast<HPDF_Doc>(m_document), file.c_str(), HPDF_TRUE);
                if (name) {
                    m_fontNames.insert(name);
                    m_loadedFiles[file] = name;
                } else {
                    // The error is reset at once so that it does not stop the files that follow.
                    HPDF_ResetError(static_cast<HPDF_Doc>(m_document));
                    message(0, "Loading font failed for: " + file);
                }
            }
        } else {
            // Pages already drawn would go with the document; the failed
            // loads added nothing to it.
            HPDF_ResetError(static_cast<HPDF_Doc>(m_document));
        }
        m_failed = before;
    }
    message(1, "Loading fonts done");
}

// Margins are in points and are read at each drawing call, so a change affects only what is drawn
// afterwards.
void PdfWriterHaru::setMargins(int left, int right, int top, int bottom)
{
    m_leftMargin = left;
    m_rightMargin = right;
    m_topMargin = top;
    m_bottomMargin = bottom;
}

void PdfWriterHaru::newPage()
{
    message(1, "Creating page");
    HPDF_Page page = HPDF_AddPage(static_cast<HPDF_Doc>(m_document));
    // If no page could be added, the previous page and its sizes stay current, and the error
    // callback has already raised m_failed.
    if (page) {
        // A4 portrait in full: libharu's own default is a whole-point
        // approximation of it.
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
        m_page = page;
        // In PDF the font is part of a page's own state, so the earlier choice does not carry over
        // and setFont is needed again.
        m_font = nullptr;
        ++m_pageCount;
        // The cast drops the fraction: 595.276 by 841.89 points becomes 595 by 841, and layout
        // works with these whole numbers.
        m_pageWidth = static_cast<int>(HPDF_Page_GetWidth(page));
        m_pageHeight = static_cast<int>(HPDF_Page_GetHeight(page));
        // In PDF, width 0 means the thinnest line the output device can draw.
        HPDF_Page_SetLineWidth(page, 0);
    }
    message(1, "Creating page done");
}

// Tries the cheapest answers first: fonts already in the document and standard ones, then earlier
// results, then a search for a font file. An empty result means that no usable font was found.
std::string PdfWriterHaru::resolveFont(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (m_fontNames.count(name) || isStandardFont(name))
        return name;
    const auto known = m_resolvedNames.find(name);
    if (known != m_resolvedNames.end())
        return known->second;
    std::string resolved;
    std::string file;
    int index = 0;
    if (findFontFace(name, &file, &index))
        resolved = loadFontFile(file, index);
    // Failures are stored as well, so an unknown name is searched for once. A font that loadFonts
    // adds later is still found, because m_fontNames is checked before this map.
    m_resolvedNames[name] = resolved;
    return resolved;
}

void PdfWriterHaru::setFont(const std::string& name, unsigned int size)
{
    message(1, "Setting font " + name);
    // The name asked for is kept apart from the one used, so that continueOnNewPage can repeat the
    // request itself.
    m_requestedFont = name;
    std::string font = resolveFont(name);
    if (font.empty()) {
        // The default font may need a file that is not there; Helvetica is built into libharu and
        // needs none.
        font = resolveFont(defaultFont());
        if (font.empty())
            font = "Helvetica";
        message(1, "Using fallback font: " + font);
        logging::warning(logging::Normal) << "PdfWriterHaru: Using fallback font: " << font << " for " << name;
    }
    HPDF_Font handle = HPDF_GetFont(static_cast<HPDF_Doc>(m_document), font.c_str(), pdfwriterharu::kEncoding);
    // Without a page the font is only remembered, and the next newPage forgets it.
    if (handle && m_page)
        HPDF_Page_SetFontAndSize(static_cast<HPDF_Page>(m_page), handle, static_cast<HPDF_REAL>(size));
    m_font = handle;
    m_currentFont = font;
    m_fontSize = static_cast<int>(size);
    message(1, "Setting font done");
}

// Measures with the font set on the current page and drops the fraction, so 100.9 points gives
// 100. The text is encoded first, as drawText does, so that both deal with the same bytes.
int PdfWriterHaru::textWidth(const std::wstring& text)
{
    if (!m_page)
        return 0;
    const std::string bytes = encodeText(text);
    return static_cast<int>(HPDF_Page_TextWidth(static_cast<HPDF_Page>(m_page), bytes.c_str()));
}

void PdfWriterHaru::drawText(int x, int y, const std::wstring& text)
{
    HPDF_Page page = static_cast<HPDF_Page>(m_page);
    if (!page) {
        // Nothing to draw on: the text would be lost.
        m_failed = true;
        message(0, "Drawing text without a page");
        return;
    }
    const std::string bytes = encodeText(text);
    // libharu accepts text output only between BeginText and EndText. The y value marks the
    // baseline: with page height 841, top margin 50 and y 20, it lies at 841 - 50 - 20 = 771.
    HPDF_Page_BeginText(page);
    HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(m_leftMargin + x),
        static_cast<HPDF_REAL>(m_pageHeight - m_topMargin - y), bytes.c_str());
    HPDF_Page_EndText(page);
}

void PdfWriterHaru::drawCenteredText(int y, const std::wstring& text)
{
    const int area = m_pageWidth - m_rightMargin - m_leftMargin;
    // Margins wider than the page make the area negative, which would turn into a huge wrap width
    // as an unsigned number; hence the lower bound of 0.
    const std::vector<std::wstring> lines = wrapText(text, static_cast<unsigned int>(std::max(area, 0)));
    int lineY = y;
    for (const std::wstring& line : lines) {
        drawText((area - textWidth(line)) / 2, lineY, line);
        lineY += m_fontSize + 10;
    }
}

// Loads straight into the writer's document without the trial run of addImage, so a libharu error
// here raises m_failed and save will refuse. The handle belongs to the document; it is null on
// failure.
void* PdfWriterHaru::loadImage(const std::string& file, int* width, int* height)
{
    PDFWriterLoadImageOperationHaru operation(file, width, height);
    operation.useDocument(static_cast<HPDF_Doc>(m_document));
    operation.run();
    return operation.image();
}

void PdfWriterHaru::addImage(const std::string& file, int x, int y, int alignment, int* width, int* height)
{
    message(1, "Adding image: " + file);
    int imageWidth = 0;
    int imageHeight = 0;
    PDFWriterLoadImageOperationHaru operation(file, &imageWidth, &imageHeight);
    // This run is the trial in the private document. If it fails, the method returns with the
    // caller's width and height unchanged.
    operation.run();
    if (!operation.image()) {
        message(0, "Could not load image!");
        return;
    }
    operation.useDocument(static_cast<HPDF_Doc>(m_document));
    operation.run();
    HPDF_Image image = operation.image();
    HPDF_Page page = static_cast<HPDF_Page>(m_page);
    // The trial worked but the load into the real document did not, so the size is reported as 0
    // by 0.
    if (!image) {
        imageWidth = 0;
        imageHeight = 0;
    } else if (page) {
        // On a page 595 wide with margins of 50, an image 200 wide and x 10 starts at 60 by
        // default, at 595 - 50 - 200 - 10 = 335 with alignment 1, and at 50 + 295 / 2 = 197 with
        // alignment 2, which ignores x.
        int left = m_leftMargin + x;
        if (alignment == 1)
            left = m_pageWidth - m_rightMargin - imageWidth - x;
        else if (alignment == 2)
            left = m_leftMargin + (m_pageWidth - m_rightMargin - m_leftMargin - imageWidth) / 2;
        // libharu places an image by its lower left corner, so the image height is subtracted as
        // well: 841 - 50 - 100 - 20 = 671 for a height of 100 and y 20.
        const int bottom = m_pageHeight - m_topMargin - imageHeight - y;
        HPDF_Page_DrawImage(page, image, static_cast<HPDF_REAL>(left), static_cast<HPDF_REAL>(bottom),
            static_cast<HPDF_REAL>(imageWidth), static_cast<HPDF_REAL>(imageHeight));
    } else {
        m_failed = true;
        message(0, "Drawing an image without a page");
    }
    if (width)
        *width = imageWidth;
    if (height)
        *height = imageHeight;
    message(1, "Adding image done.");
}

// Works in three steps: refuse a document that lost content, let libharu write into memory, then
// put the bytes on disk. False means that a step failed and the last error says which.
bool PdfWriterHaru::save(const std::string& file)
{
    message(1, "Writing outputfile: " + file);
    HPDF_Doc document = static_cast<HPDF_Doc>(m_document);
    HPDF_STATUS status = HPDF_GetError(document);
    // Content can be lost while libharu itself reports no error, as when text is drawn without a
    // page. A status is chosen here so that the check below still refuses.
    if (m_failed && status == HPDF_OK)
        status = m_errorNo != 0 ? static_cast<HPDF_STATUS>(m_errorNo) : HPDF_INVALID_OPERATION;
    if (status != HPDF_OK) {
        message(0, "The document lost content while it was drawn; not writing " + file
                + ". Errorcode: " + pdfwriterharu::toText(status));
        return false;
    }
    status = HPDF_SaveToStream(document);
    std::string bytes;
    if (status == HPDF_OK) {
        bytes.resize(HPDF_GetStreamSize(document));
        HPDF_UINT32 read = 0;
        // Each read gives the room left in size and gets back the number of bytes delivered. End
        // of stream counts as success only when all bytes have arrived; a read of nothing with
        // status OK becomes an error, as the loop would otherwise never end.
        while (status == HPDF_OK && read < bytes.size()) {
            HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size() - read);
            status = HPDF_ReadFromStream(document, reinterpret_cast<HPDF_BYTE*>(&bytes[read]), &size);
            read += size;
            if (status == HPDF_STREAM_EOF && read == bytes.size())
                status = HPDF_OK;
            else if (size == 0 && status == HPDF_OK)
                status = HPDF_STREAM_EOF;
        }
        HPDF_ResetStream(document);
    }
    if (status != HPDF_OK) {
        message(0, "Error while writing file. Errorcode: " + pdfwriterharu::toText(status));
        HPDF_ResetError(document);
        return false;
    }
    // The file appears complete or not at all.
    QSaveFile out(QFile::decodeName(QByteArray::fromStdString(file)));
    // The order matters: commit is reached only after a full write. A short count or -1 differs
    // from the size and stops the chain first.
    const bool written = out.open(QIODevice::WriteOnly)
        && out.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size())
        && out.commit();
    if (!written) {
        message(0, "Error while writing file " + file + ": " + out.errorString().toStdString());
        out.cancelWriting();
        return false;
    }
    message(1, "Writing outputfile done");
    return true;
}

// The range for y in drawText and addImage: page height 841 with margins of 50 leaves 741.
int PdfWriterHaru::textAreaHeight() const
{
    return m_pageHeight - m_topMargin - m_bottomMargin;
}

int PdfWriterHaru::fontDescent() const
{
    if (!m_font)
        return 0;
    // The descent is given in thousandths of the font size and is negative below the baseline. A
    // value of -207 at size 12 gives 2.484, rounded up to 3 so that no part of a letter is cut
    // off; a positive value counts as 0.
    const int descent = -HPDF_Font_GetDescent(static_cast<HPDF_Font>(m_font));
    return static_cast<int>(std::ceil(std::max(descent, 0) * static_cast<double>(m_fontSize) / 1000.0));
}

bool PdfWriterHaru::continueOnNewPage()
{
    if (!m_page)
        return false;
    // Copied first because setFont assigns m_requestedFont from its argument, and because newPage
    // drops the font in use.
    const std::string font = m_requestedFont;
    const int size = m_fontSize;
    newPage();
    setFont(font, static_cast<unsigned int>(std::max(size, 0)));
    return true;
}

// These 14 names need no font file, and the match is exact, including case.
bool PdfWriterHaru::isStandardFont(const std::string& name)
{
    static const char* const names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
        "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
        "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Gives exactly one byte per wchar_t. The letter 0xE9 keeps its code, the euro sign 0x20AC becomes
// 0x80, and a character outside the encoding becomes a question mark.
std::string PdfWriterHaru::encodeText(const std::wstring& text)
{
    // The codes 0x80..0x9f of WinAnsiEncoding, by the Unicode character.
    static const std::pair<wchar_t, unsigned char> specials[] = {{0x20AC, 0x80}, {0x201A, 0x82},
        {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88},
        {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
        {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
        {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E},
        {0x0178, 0x9F}};
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto code = static_cast<unsigned long>(c);
        if ((code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF)) {
            out += static_cast<char>(static_cast<unsigned char>(code));
        } else if (code < 0x20 || code == 0x7F) {
            // Control characters become spaces, a null among them, which would otherwise end the
            // text early when it is passed on as a C string.
            out += ' ';
        } else {
            char replacement = '?';
            for (const auto& special : specials) {
                if (special.first == c) {
                    replacement = static_cast<char>(special.second);
                    break;
                }
            }
            out += replacement;
        }
    }
    return out;
}
