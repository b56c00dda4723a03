#include "terrain/ui/SHPHtmlWidgetDocument.h"

#include "foundation/Log.h"

#include <QStringList>

#include <cstdlib>

namespace shp {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(':');
}

// The end of a tag that starts its attributes at `from`: the offset after
// the '>' outside quotes, or the text's end.
int tagEnd(const QString& html, int from)
{
    QChar quote;
    for (int i = from; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i + 1;
        }
    }
    return html.size();
}

QString decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const int semi = c == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i + 1) : -1;
        if (semi < 0 || semi - i > 10) {
            out += c;
            continue;
        }
        const QString entity = text.mid(i + 1, semi - i - 1);
        QString replacement;
        if (entity == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (entity == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (entity == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (entity == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (entity == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (entity.startsWith(QLatin1Char('#')) && entity.size() > 1) {
            bool ok = false;
            const uint code = entity.at(1).toLower() == QLatin1Char('x') ? entity.mid(2).toUInt(&ok, 16)
                                                                         : entity.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                replacement = QString::fromUcs4(&code, 1);
        }
        if (replacement.isNull()) {
            out += c;
            continue;
        }
        out += replacement;
        i = semi;
    }
    return out;
}

} // namespace

SHPHtmlWidgetDocument::SHPHtmlWidgetDocument(QString html, ChangeFunction changed)
    : m_html(std::move(html))
    , m_changed(std::move(changed))
{
}

std::vector<SHPHtmlWidgetDocument::Tag> SHPHtmlWidgetDocument::tags(const QString& html)
{
    std::vector<Tag> result;
    int i = 0;
    const int n = html.size();
    while (i < n) {
        const int open = html.indexOf(QLatin1Char('<'), i);
        if (open < 0 || open + 1 >= n)
            break;
        if (html.midRef(open, 4) == QLatin1String("<!--")) {
            const int close = html.indexOf(QLatin1String("-->"), open + 4);
            i = close < 0 ? n : close + 3;
            continue;
        }
        int p = open + 1;
        Tag tag;
        tag.start = open;
        if (html.at(p) == QLatin1Char('/')) {
            tag.closing = true;
            ++p;
        }
        const int nameStart = p;
        while (p < n && isNameChar(html.at(p)))
            ++p;
        if (p == nameStart || !html.at(nameStart).isLetter()) {
            // "<!DOCTYPE", "<?xml", a lone "<": no element.
            i = html.at(open + 1) == QLatin1Char('!') || html.at(open + 1) == QLatin1Char('?')
                ? tagEnd(html, open + 1)
                : open + 1;
            continue;
        }
        tag.name = html.mid(nameStart, p - nameStart).toLower();
        tag.attributesStart = p;
        tag.end = tagEnd(html, p);
        tag.attributesEnd = html.at(tag.end - 1) == QLatin1Char('>') ? tag.end - 1 : tag.end;
        result.push_back(tag);
        i = tag.end;
        // The contents of script and style elements are text, not tags.
        if (!tag.closing && (tag.name == QLatin1String("script") || tag.name == QLatin1String("style"))) {
            const int close = html.indexOf(QStringLiteral("</") + tag.name, i, Qt::CaseInsensitive);
            i = close < 0 ? n : close;
        }
    }
    return result;
}

QString SHPHtmlWidgetDocument::attribute(const QString& html, const Tag& tag, const QString& name, bool* found)
{
    if (found)
        *found = false;
    int p = tag.attributesStart;
    const int end = tag.attributesEnd;
    while (p < end) {
        while (p < end && (html.at(p).isSpace() || html.at(p) == QLatin1Char('/')))
            ++p;
        const int nameStart = p;
        while (p < end && !html.at(p).isSpace() && html.at(p) != QLatin1Char('=') && html.at(p) != QLatin1Char('/'))
            ++p;
        const QString attributeName = html.mid(nameStart, p - nameStart);
        if (attributeName.isEmpty()) {
            ++p;
            continue;
        }
        while (p < end && html.at(p).isSpace())
            ++p;
        QString value;
        if (p < end && html.at(p) == QLatin1Char('=')) {
            ++p;
            while (p < end && html.at(p).isSpace())
                ++p;
            if (p < end && (html.at(p) == QLatin1Char('"') || html.at(p) == QLatin1Char('\''))) {
                const QChar quote = html.at(p);
                const int close = html.indexOf(quote, p + 1);
                const int stop = close < 0 || close > end ? end : close;
                value = html.mid(p + 1, stop - p - 1);
                p = stop + 1;
            } else {
                const int valueStart = p;
                while (p < end && !html.at(p).isSpace())
                    ++p;
                value = html.mid(valueStart, p - valueStart);
            }
        }
        if (attributeName.compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return decodeEntities(value);
        }
    }
    return QString();
}

bool SHPHtmlWidgetDocument::selectElement(const QString& tagName, int index)
{
    const QString name = tagName.toLower();
    const std::vector<Tag> all = tags(m_html);
    std::vector<std::size_t> openings;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!all[i].closing && all[i].name == name)
            openings.push_back(i);
    const long long count = static_cast<long long>(openings.size());
    if (index == 0 || count < std::llabs(static_cast<long long>(index)))
        return false;
    const std::size_t chosen = openings[static_cast<std::size_t>(index > 0 ? index - 1 : count + index)];
    // The element ends at its own closing tag (same-named elements nested
    // inside counted); without one where the next same-named element
    // starts, or where its parent closes.
    int depth = 0;
    int end = -1;
    for (std::size_t i = chosen + 1; i < all.size() && end < 0; ++i) {
        const Tag& tag = all[i];
        if (tag.name == name) {
            if (!tag.closing) {
                if (name == QLatin1String("p")) // paragraphs never nest
                    end = tag.start;
                else
                    ++depth;
            } else if (depth == 0) {
                end = tag.end;
            } else {
                --depth;
            }
        } else if (tag.closing && depth == 0
            && (tag.name == QLatin1String("body") || tag.name == QLatin1String("html")
                || tag.name == QLatin1String("div") || tag.name == QLatin1String("td"))) {
            end = tag.start;
        }
    }
    if (end < 0) {
        const Tag& tag = all[chosen];
        // A void element ("<br>", "<img ...>") ends with its tag.
        static const QStringList voidElements { "area", "base", "br", "col", "embed", "hr", "img", "input",
            "link", "meta", "source", "track", "wbr" };
        end = voidElements.contains(name) ? tag.end : m_html.size();
    }
    m_insertAt = end;
    return true;
}

bool SHPHtmlWidgetDocument::insertHtml(const QString& html)
{
    if (m_insertAt < 0 || m_insertAt > m_html.size()) {
        logging::error() << "No position to insert the image specified";
        return false;
    }
    m_html.insert(m_insertAt, html);
    m_insertAt += html.size();
    if (m_changed)
        m_changed(m_html);
    return true;
}

QString SHPHtmlWidgetDocument::inputValue(const QString& name) const
{
    for (const Tag& tag : tags(m_html)) {
        if (tag.closing || tag.name != QLatin1String("input"))
            continue;
        if (attribute(m_html, tag, QStringLiteral("name")) == name)
            return attribute(m_html, tag, QStringLiteral("value"));
    }
    return QString();
}

QString SHPHtmlWidgetDocument::linkTarget(const QString& href) const
{
    for (const Tag& tag : tags(m_html)) {
        if (tag.closing || tag.name != QLatin1String("a"))
            continue;
        if (attribute(m_html, tag, QStringLiteral("href")).trimmed() == href.trimmed())
            return attribute(m_html, tag, QStringLiteral("target"));
    }
    return QString();
}

} // namespace shp
