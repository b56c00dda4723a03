/*
 * Loads and saves property sets as files, in a plain and an enciphered INI form. PropertySet::load
 * and save ask the registered handlers in turn, and the first to accept the extension does the
 * job. The two formats share readInto() and writeFrom(), differing only in the cipher flag and
 * header they pass. Both go through a temporary INIFile, so a failed read does not touch the set
 * and an unwritable entry is found before saving starts. The handlers must have been registered
 * first, or load and save find none and return false.
 */
#include "config/PropertySetReader.h"

#include "config/Conversions.h"
#include "config/INIFile.h"
#include "config/PropertySet.h"
#include "foundation/Log.h"

#include <cctype>

namespace props {

namespace {

// The text after the last "." (the whole path when there is none), upper-cased.
bool hasExtension(const std::string& path, const char* extension)
{
    const std::size_t dot = path.rfind('.');
    // "set.Ini" gives "INI", while "set.ini.bak" gives "BAK". The extension passed in has to be
    // upper case to match.
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    return toUpperInPlace(ext) == extension;
}

bool readInto(const std::string& path, PropertySet& set, bool enciphered, const std::string& header)
{
    INIFile ini;
    // Loading into a local store first means the set changes only after the whole file was
    // accepted.
    if (!ini.load(path, enciphered, header))
        return false;
    set.setFromIni(ini);
    return true;
}

bool representable(const PropertySetEntry& entry, const std::string& key)
{
    // A "=" inside a key would move the point where the line splits, and a leading "[" or "#"
    // would make it a section or a comment. The empty test comes first so that key[0] is a real
    // character.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos || key[0] == '[' || key[0] == '#')
        return false;
    // A line break would cut the value in two; "=" is allowed here, unlike in a key.
    for (const std::string& value : entry.values)
        if (value.find_first_of("\r\n") != std::string::npos)
            return false;
    return true;
}

// Entries as INI keys: one value as KEY, several as KEY_0, KEY_1, ...
bool buildIni(const PropertySet& set, INIFile& ini, const std::string& path)
{
    for (const PropertySetEntry* entry : set.entries()) {
        const std::string key = entry->fullKey();
        if (!representable(*entry, key)) {
            // The message names the key but not the value.
            logging::error() << "PropertySetWriter: entry '" << key << "' cannot be written to " << path;
            return false;
        }
        // An entry without values takes this branch too, as firstValue() is then "", and is
        // written as its key with an empty value.
        if (entry->values.size() <= 1) {
            ini.setString(key, entry->firstValue());
        } else {
            // Entry "L" holding "a" and "b" becomes L_0 = a and L_1 = b, which setFromIni()
            // gathers back into "L".
            for (std::size_t i = 0; i < entry->values.size(); ++i)
                ini.setString(key + "_" + std::to_string(i), entry->values[i]);
        }
    }
    return true;
}

bool writeFrom(const std::string& path, const PropertySet& set, bool enciphered, const std::string& header)
{
    INIFile ini;
    if (!buildIni(set, ini, path))
        return false;
    return ini.save(path, enciphered, header);
}

} // namespace

PropertySetINIFileReader::PropertySetINIFileReader()
    : PropertySetReader("INIFilePropertySetReader")
{
}

bool PropertySetINIFileReader::canHandle(const std::string& path) const
{
    return hasExtension(path, "INI");
}

bool PropertySetINIFileReader::read(const std::string& path, PropertySet& set) const
{
    return readInto(path, set, false, std::string());
}

PropertySetINIFileWriter::PropertySetINIFileWriter()
    : PropertySetWriter("INIFilePropertySetWriter")
{
}

bool PropertySetINIFileWriter::canHandle(const std::string& path) const
{
    return hasExtension(path, "INI");
}

bool PropertySetINIFileWriter::write(const std::string& path, const PropertySet& set) const
{
    return writeFrom(path, set, false, std::string());
}

PropertySetEncryptedINIFileReader::PropertySetEncryptedINIFileReader(const std::string& header)
    : PropertySetReader("EncryptedINIFilePropertySetReader")
    , m_header(header)
{
}

bool PropertySetEncryptedINIFileReader::canHandle(const std::string& path) const
{
    return hasExtension(path, "CFG");
}

bool PropertySetEncryptedINIFileReader::read(const std::string& path, PropertySet& set) const
{
    return readInto(path, set, true, m_header);
}

PropertySetEncryptedINIFileWriter::PropertySetEncryptedINIFileWriter(const std::string& header)
    : PropertySetWriter("EncryptedINIFilePropertySetWriter")
    , m_header(header)
{
}

bool PropertySetEncryptedINIFileWriter::canHandle(const std::string& path) const
{
    return hasExtension(path, "CFG");
}

bool PropertySetEncryptedINIFileWriter::write(const std::string& path, const PropertySet& set) const
{
    return writeFrom(path, set, true, m_header);
}

ObjectList<PropertySetReader>& propertySetReaders()
{
    static ObjectList<PropertySetReader> readers(true);
    return readers;
}

ObjectList<PropertySetWriter>& propertySetWriters()
{
    static ObjectList<PropertySetWriter> writers(true);
    return writers;
}

namespace {

// Adds the object unless one of the same name is registered already.
template <typename T> void addOnce(ObjectList<T>& list, T* object)
{
    // The list takes over the object, or it is deleted here, so the caller must not use the
    // pointer afterwards. Names alone decide: two enciphered readers with different headers share
    // one name, and the second would be dropped.
    for (T* present : list)
        if (present->name() == object->name()) {
            delete object;
            return;
        }
    if (list.indexOf(object) < 0)
        list.add(object);
}

} // namespace

void registerPropertySetFileHandlers()
{
    // The template argument is spelled out because the list gives the base type and the pointer
    // the derived one, so T could not be deduced.
    addOnce<PropertySetReader>(propertySetReaders(), new PropertySetINIFileReader());
    addOnce<PropertySetReader>(propertySetReaders(), new PropertySetEncryptedINIFileReader(std::string()));
    addOnce<PropertySetWriter>(propertySetWriters(), new PropertySetINIFileWriter());
    addOnce<PropertySetWriter>(propertySetWriters(), new PropertySetEncryptedINIFileWriter(std::string()));
}

bool PropertySet::load(const std::string& path, bool keep)
{
    // The set is emptied before a reader is looked for, so without keep a false result can leave
    // it empty.
    if (!keep)
        clear();
    // The first reader to accept the path settles the result; if it fails, no other is tried.
    for (PropertySetReader* reader : propertySetReaders())
        if (reader->canHandle(path))
            return reader->read(path, *this);
    return false;
}

bool PropertySet::save(const std::string& path) const
{
    for (PropertySetWriter* writer : propertySetWriters())
        if (writer->canHandle(path))
            return writer->write(path, *this);
    return false;
}

} // namespace props
