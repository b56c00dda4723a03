#pragma once
// Property-set files: readers and writers that PropertySet::load and
// PropertySet::save ask in registration order, the first one accepting the
// file name doing the work.
//
//   "INI"  plain INI text: one "KEY = value" line per entry, keys with their
//          section prefix ("NETWORK/PROXY = ..."), no section lines
//   "CFG"  the same lines in the enciphered INI form (see IniCipherTable.h)
//
// An entry with several values is written as the list keys KEY_0, KEY_1, ...
// and reads back as one entry KEY with every value; an entry with one value
// is the single line KEY = value. Reading accepts the whole INI syntax
// (sections, includes, comments, lists); values expand against the keys of
// the file itself.

#include "foundation/ObjectList.h"

#include <string>

namespace props {

class PropertySet;

class PropertySetReader {
public:
    virtual const std::string& name() const { return m_name; }
    virtual bool canHandle(const std::string& path) const = 0;
    // Adds the file's keys to the set (never empties it); false when the
    // file cannot be read, leaving the set unchanged.
    virtual bool read(const std::string& path, PropertySet& set) const = 0;
    virtual ~PropertySetReader() = default;

protected:
    explicit PropertySetReader(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string m_name;
};

class PropertySetWriter {
public:
    virtual const std::string& name() const { return m_name; }
    virtual bool canHandle(const std::string& path) const = 0;
    // False when the file cannot be written, or when an entry cannot be
    // represented as an INI line (a key with "=", a line break or a leading
    // "[" or "#", a value with a line break); an error line names the key.
    virtual bool write(const std::string& path, const PropertySet& set) const = 0;
    virtual ~PropertySetWriter() = default;

protected:
    explicit PropertySetWriter(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string m_name;
};

class PropertySetINIFileReader : public PropertySetReader {
public:
    PropertySetINIFileReader();
    bool canHandle(const std::string& path) const override;
    bool read(const std::string& path, PropertySet& set) const override;
};

class PropertySetINIFileWriter : public PropertySetWriter {
public:
    PropertySetINIFileWriter();
    bool canHandle(const std::string& path) const override;
    bool write(const std::string& path, const PropertySet& set) const override;
};

// An empty header selects the default header of enciphered INI files.
class PropertySetEncryptedINIFileReader : public PropertySetReader {
public:
    explicit PropertySetEncryptedINIFileReader(const std::string& header);
    bool canHandle(const std::string& path) const override;
    bool read(const std::string& path, PropertySet& set) const override;

private:
    std::string m_header;
};

class PropertySetEncryptedINIFileWriter : public PropertySetWriter {
public:
    explicit PropertySetEncryptedINIFileWriter(const std::string& header);
    bool canHandle(const std::string& path) const override;
    bool write(const std::string& path, const PropertySet& set) const override;

private:
    std::string m_header;
};

// The registries, in registration order; they own their objects and delete
// them at process exit.
ObjectList<PropertySetReader>& propertySetReaders();
ObjectList<PropertySetWriter>& propertySetWriters();

// Registers the plain and enciphered readers and writers (empty headers) in
// that order; a second call adds nothing. Done once at start-up, after the
// application INI is loaded.
void registerPropertySetFileHandlers();

} // namespace props
