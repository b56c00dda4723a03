/*
 * Turns the list of user files into XML text and back. Writing builds the text by hand from small
 * element helpers and hands it to a file that is swapped into place on commit. Reading goes
 * through a pull parser: parse() collects the entries in a local list and puts them in place of
 * the old ones only after the whole document has proved well-formed, so an exception leaves the
 * index as it was. The readers find elements and attributes by name, so the order in which the
 * properties are written does not matter to them.
 */
#include "terrain/userobjects/UserDataIndex.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstdio>

namespace ugo {

namespace {

// The position of a name is its kind number, so the order must match UserDataIndex::Kind.
const char* const kindNames[] = { "usershapefile", "digitized", "imported" };
const char* const heightTypeNames[] = { "original", "dom", "extrusion" };

// The index reads files of a few kilobytes; a larger one is not an index.
constexpr qint64 largestIndex = 16 * 1024 * 1024;

QString escaped(const std::string& value) { return QString::fromUtf8(value.c_str()).toHtmlEscaped(); }

// Six significant digits without trailing zeros: 5.0 becomes "5" and 0.25 stays "0.25".
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An empty value writes no attribute at all. The reader gets an empty text for an absent
// attribute, so path, id and workfile come back the same.
void attribute(std::string& out, const char* name, const std::string& value)
{
    if (value.empty())
        return;
    out += ' ';
    out += name;
    out += "=\"";
    out += escaped(value).toStdString();
    out += '"';
}

void colorElement(std::string& out, const char* name, const float color[3])
{
    out += '<';
    out += name;
    attribute(out, "red", number(double(color[0])));
    attribute(out, "green", number(double(color[1])));
    attribute(out, "blue", number(double(color[2])));
    out += "/>\n";
}

void valueElement(std::string& out, const char* name, const char* attributeName, const std::string& value)
{
    out += '<';
    out += name;
    attribute(out, attributeName, value);
    out += "/>\n";
}

void writeProperties(std::string& out, const UserFileProperties& p)
{
    out += "<properties>\n";
    colorElement(out, "objectColor", p.objectColor);
    colorElement(out, "selectedObjectColor", p.selectedObjectColor);
    colorElement(out, "footColor", p.footColor);
    out += "<font";
    attribute(out, "family", p.fontFamily);
    attribute(out, "pointSize", std::to_string(p.fontPointSize));
    attribute(out, "weight", std::to_string(p.fontWeight));
    attribute(out, "italic", p.fontItalic ? "true" : "false");
    out += "/>\n";
    colorElement(out, "fontColor", p.fontColor);
    // A height type outside 0 to 2 gives an element without its type attribute, which
    // readProperties takes as 0, "original".
    valueElement(out, "heightType", "type",
        p.heightType >= 0 && p.heightType <= 2 ? heightTypeNames[p.heightType] : std::string());
    valueElement(out, "extrusionHeight", "height", number(p.extrusionHeight));
    valueElement(out, "poiHeight", "height", number(p.poiHeight));
    valueElement(out, "minimumDistance", "distance", number(p.minimumDistance));
    valueElement(out, "maximumDistance", "distance", number(p.maximumDistance));
    out += "</properties>\n";
}

// An absent or unreadable number counts as 0, so a colour without "green" has no green part.
float floatValue(const QXmlStreamAttributes& attributes, const char* name)
{
    bool ok = false;
    const float value = attributes.value(QLatin1String(name)).toFloat(&ok);
    return ok ? value : 0.0f;
}

// A whole number (sign and white space allowed), else the default.
double wholeNumber(const QXmlStreamAttributes& attributes, const char* name, double fallback)
{
    // The whole text must match: " +12 " gives 12, while "abc" or an absent attribute gives the
    // fallback.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    const QString text = attributes.value(QLatin1String(name)).toString();
    if (!whole.match(text).hasMatch())
        return fallback;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : fallback;
}

void readColor(const QXmlStreamAttributes& attributes, float color[3])
{
    color[0] = floatValue(attributes, "red");
    color[1] = floatValue(attributes, "green");
    color[2] = floatValue(attributes, "blue");
}

// Inside <properties>: its elements up to its end.
std::unique_ptr<UserFileProperties> readProperties(QXmlStreamReader& xml)
{
    auto p = std::make_unique<UserFileProperties>();
    // The loop ends at the closing tag of the properties. That works only if the body consumes
    // each child element up to its own end.
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes a = xml.attributes();
        const QStringRef name = xml.name();
        if (name == QLatin1String("objectColor"))
            readColor(a, p->objectColor);
        else if (name == QLatin1String("selectedObjectColor"))
            readColor(a, p->selectedObjectColor);
        else if (name == QLatin1String("footColor"))
            readColor(a, p->footColor);
        else if (name == QLatin1String("fontColor"))
            readColor(a, p->fontColor);
        else if (name == QLatin1String("font")) {
            p->fontFamily = a.value(QLatin1String("family")).toString().toStdString();
            p->fontPointSize = a.value(QLatin1String("pointSize")).toInt();
            p->fontWeight = a.value(QLatin1String("weight")).toInt();
            p->fontItalic = a.value(QLatin1String("italic")) == QLatin1String("true");
        } else if (name == QLatin1String("heightType")) {
            const QStringRef type = a.value(QLatin1String("type"));
            // An unknown or absent type falls back to 0, "original".
            p->heightType = type == QLatin1String("dom") ? 1 : type == QLatin1String("extrusion") ? 2 : 0;
        } else if (name == QLatin1String("extrusionHeight"))
            p->extrusionHeight = wholeNumber(a, "height", 5.0);
        else if (name == QLatin1String("poiHeight"))
            p->poiHeight = wholeNumber(a, "height", 10.0);
        else if (name == QLatin1String("minimumDistance"))
            p->minimumDistance = wholeNumber(a, "distance", 0.0);
        else if (name == QLatin1String("maximumDistance"))
            p->maximumDistance = wholeNumber(a, "distance", 1000.0);
        // Must come last in the loop: it moves the reader on, and name refers to text the reader
        // holds only until then. It also passes over elements of unknown names.
        xml.skipCurrentElement();
    }
    return p;
}

} // namespace

// The entry lives on the heap, so the returned reference stays valid while further entries are
// added; clear() or a successful parse() ends it. Duplicates are not looked for. The caller may
// fill in workfile and properties through the reference.
UserFileEntry& UserDataIndex::addUserFile(int kind, const std::string& path, const std::string& id)
{
    auto entry = std::make_unique<UserFileEntry>();
    entry->kind = kind;
    entry->path = path;
    entry->id = id;
    m_entries.push_back(std::move(entry));
    return *m_entries.back();
}

int UserDataIndex::userFileTypeFromName(const std::string& name)
{
    for (int kind = 0; kind < 3; ++kind)
        if (name == kindNames[kind])
            return kind;
    return UnknownKind;
}

std::string UserDataIndex::userFileTypeName(int kind)
{
    return kind >= 0 && kind < 3 ? kindNames[kind] : std::string();
}

std::string UserDataIndex::text() const
{
    std::string out = "<userdata>\n";
    for (const auto& entry : m_entries) {
        out += "<userfile";
        attribute(out, "type", userFileTypeName(entry->kind));
        attribute(out, "path", entry->path);
        attribute(out, "id", entry->id);
        attribute(out, "workfile", entry->workfile);
        // Without properties the element closes itself; the tag is left open only when there is
        // something to put inside.
        if (!entry->properties) {
            out += "/>\n";
            continue;
        }
        out += ">\n";
        writeProperties(out, *entry->properties);
        out += "</userfile>\n";
    }
    out += "</userdata>";
    return out;
}

bool UserDataIndex::write(const std::string& path) const
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string content = text();
    // The result of the write needs no check here, because QSaveFile remembers a failed write and
    // commit() then returns false.
    file.write(content.data(), qint64(content.size()));
    return file.commit();
}

void UserDataIndex::read(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw UserDataIndexError("the index " + path + " does not open");
    // Checked before reading, so that a huge file is not loaded into memory first.
    if (file.size() > largestIndex)
        throw UserDataIndexError("the index " + path + " is too large");
    const QByteArray content = file.readAll();
    parse(content.toStdString());
}

// The bytes go to the reader undecoded, so an XML declaration may name the encoding; without one
// UTF-8 applies. An empty text has no root element and throws.
void UserDataIndex::parse(const std::string& text)
{
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    std::vector<std::unique_ptr<UserFileEntry>> entries;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("userdata")) {
        if (xml.hasError())
            throw UserDataIndexError("the index is not well-formed XML: " + xml.errorString().toStdString());
        throw UserDataIndexError("No such node");
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("userfile")) {
            xml.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        // Only a missing type is an error. A type with an unknown name passes and gives the kind
        // UnknownKind.
        if (!a.hasAttribute(QLatin1String("type")))
            throw UserDataIndexError("No such node");
        auto entry = std::make_unique<UserFileEntry>();
        entry->kind = userFileTypeFromName(a.value(QLatin1String("type")).toString().toStdString());
        entry->path = a.value(QLatin1String("path")).toString().toStdString();
        entry->id = a.value(QLatin1String("id")).toString().toStdString();
        entry->workfile = a.value(QLatin1String("workfile")).toString().toStdString();
        // Takes the first properties element and skips further ones and other children. Running to
        // the end also leaves the reader behind this userfile, ready for the next.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("properties") && !entry->properties)
                entry->properties = readProperties(xml);
            else
                xml.skipCurrentElement();
        }
        // An entry without a path names no file and is dropped without an error.
        if (!entry->path.empty())
            entries.push_back(std::move(entry));
    }
    // The rest of the document must be well-formed too.
    while (!xml.atEnd())
        xml.readNext();
    // readNextStartElement() returns false at a syntax error just as at an end tag, so the loops
    // above stop quietly and the error shows only here.
    if (xml.hasError())
        throw UserDataIndexError("the index is not well-formed XML: " + xml.errorString().toStdString());
    m_entries = std::move(entries);
}

} // namespace ugo
