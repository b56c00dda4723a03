#pragma once
// The loaded page of an HTML view as its HTML text, with the operations that
// the program runs on it: choose an element as insertion position, insert
// HTML after it, read the value of a form input, find a link's target
// window. The text is outside input (a page file, a network answer): every
// operation scans it once, never runs anything and never allocates more
// than the text and the inserted HTML.
//
//   shp::SHPHtmlWidgetDocument doc(view->pageSource(), [view](const QString& html) { view->showSource(html); });
//   if (doc.selectElement("p", -1))          // the last paragraph
//       doc.insertHtml("<p><img src=\"file:///tmp/hprofile_0.jpg\"></p>");
//
// The changed text goes to the function given (the view shows it). Needs no
// widgets or event loop.

#include <QString>

#include <functional>
#include <vector>

namespace shp {

class SHPHtmlWidgetDocument {
public:
    using ChangeFunction = std::function<void(const QString& html)>;

    explicit SHPHtmlWidgetDocument(QString html, ChangeFunction changed = {});

    // Chooses the element with that tag name (any case) as the insertion
    // position: index 1 is the first, -1 the last; 0 or an index beyond the
    // number of such elements fails and keeps the former position.
    bool selectElement(const QString& tagName, int index);
    // Inserts the HTML after the end of the chosen element (after its
    // closing tag, or where it ends implicitly); false without a position.
    bool insertHtml(const QString& html);
    // The value of the first input whose name is that name; empty when
    // there is none.
    QString inputValue(const QString& name) const;
    // The target window of the first link to that address ("" when it has
    // none).
    QString linkTarget(const QString& href) const;

    const QString& html() const { return m_html; }

    // One tag of the text: where it starts ('<') and ends (after '>'), its
    // lower-case name, whether it closes, and where its attributes lie.
    struct Tag {
        int start = 0;
        int end = 0;
        QString name;
        bool closing = false;
        int attributesStart = 0;
        int attributesEnd = 0;
    };
    // The tags of an HTML text in order; comments and the contents of
    // script and style elements are passed over.
    static std::vector<Tag> tags(const QString& html);
    // The value of an attribute of a tag (entities decoded); empty when the
    // tag has no such attribute, found set accordingly.
    static QString attribute(const QString& html, const Tag& tag, const QString& name, bool* found = nullptr);

private:
    QString m_html;
    ChangeFunction m_changed;
    // Offset after the chosen element; -1: none.
    int m_insertAt = -1;
};

} // namespace shp
