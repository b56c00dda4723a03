// Fuzz target: the document operations of the HTML views over a page's
// text. The first byte chooses the element index (signed), the rest is the
// page (UTF-8). Every operation runs on it; an insertion must grow the text
// by exactly the inserted HTML.

#include "terrain/ui/SHPHtmlWidgetDocument.h"
#include "foundation/Log.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const int index = static_cast<std::int8_t>(data[0]);
    const QString page = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    for (const char* tag : { "p", "div", "a" }) {
        shp::SHPHtmlWidgetDocument document(page);
        if (document.selectElement(QString::fromLatin1(tag), index)) {
            const QString inserted = QStringLiteral("<p align=\"center\"> <img src=\"file:///tmp/x.jpg\"> </p>");
            if (!document.insertHtml(inserted) || document.html().size() != page.size() + inserted.size())
                std::abort();
        }
    }
    const shp::SHPHtmlWidgetDocument document(page);
    (void)document.inputValue(QStringLiteral("name"));
    (void)document.linkTarget(QStringLiteral("bild.jpg"));
    return 0;
}
