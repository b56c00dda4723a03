/*
 * Turns availability documents into a table of lift and slope states that is asked per map object.
 * readStates loads a file and hands its bytes to readDocument, which parses them and writes an
 * entry per facility; getState takes region, area and id from an object's attributes and finds the
 * entry. The map is shared between threads, and the methods that touch it lock the mutex
 * themselves. Nothing erases entries, so a facility absent from a newer document keeps its last
 * state.
 */
#include "terrain/live/dawo/DaWoLiftStateTable.h"

#include "foundation/Log.h"
#include "foundation/ScopedMutexLock.h"
#include "terrain/live/dawo/DaWoObjectDataPort.h"
#include "terrain/live/dawo/FacilityXml.h"

#include <QString>
#include <QXmlStreamReader>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace dawo {

namespace {

constexpr const char* kParseError = "Error while parsing dawo lift states.\nReason: ";

struct Facility {
    int kind;
    bool hasId;
    bool hasAvailable;
    std::string id;
    std::string available;
};

// The root's lift and slope children in document order; throws with the
// reader's text when the document is not well-formed or has another root.
std::vector<Facility> readFacilities(const std::string& bytes)
{
    std::vector<Facility> facilities;
    // Namespace processing is off, so the snow prefix needs no declaration in the document and
    // names are compared as written, prefix included.
    readFacilityDocument(bytes, "snow:availabilities", false,
        [&](int depth, const QStringRef& name, const QXmlStreamAttributes& attributes) {
            // Only direct children of the root count; a snow:lift nested inside another element
            // has depth 3 or more and is skipped.
            if (depth != 2 || (name != QLatin1String("snow:lift") && name != QLatin1String("snow:slope")))
                return;
            Facility f;
            f.kind = name == QLatin1String("snow:lift") ? Lift : Slope;
            // An absent attribute and an empty one both read as "", so presence is kept apart:
            // readDocument refuses the first and accepts the second.
            f.hasId = attributes.hasAttribute(QLatin1String("id"));
            f.hasAvailable = attributes.hasAttribute(QLatin1String("available"));
            f.id = attributes.value(QLatin1String("id")).toString().toStdString();
            f.available = attributes.value(QLatin1String("available")).toString().toStdString();
            facilities.push_back(std::move(f));
        });
    return facilities;
}

} // namespace

DaWoLiftStateTable::DaWoLiftStateTable()
{
    // With default attributes a thread must not lock the mutex twice, so no method here may call
    // another locking one while it holds the lock.
    pthread_mutexattr_init(&m_mutexAttributes);
    pthread_mutex_init(&m_mutex, &m_mutexAttributes);
}

DaWoLiftStateTable::~DaWoLiftStateTable()
{
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_mutexAttributes);
}

bool DaWoLiftStateTable::readStates(const std::string& path, const std::string& region, const std::string& area)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        // tellg gives -1 on failure, which has to be caught before the cast makes it a huge size.
        // Exactly 16777216 bytes still pass.
        if (size < 0 || std::size_t(size) > kMaxDocumentBytes) {
            logging::error() << kParseError << "the document " << path << " is too large";
            return false;
        }
        bytes.resize(std::size_t(size));
        in.read(&bytes[0], size);
    }
    // Covers both a file that did not open and a read that came up short.
    if (!in) {
        logging::error() << kParseError << "cannot read " << path;
        return false;
    }
    return readDocument(bytes, region, area);
}

bool DaWoLiftStateTable::readDocument(const std::string& bytes, const std::string& region, const std::string& area)
{
    if (bytes.size() > kMaxDocumentBytes) {
        logging::error() << kParseError << "the document is too large";
        return false;
    }
    // Taken only now, after readStates has read the file, so slow disk access does not hold up
    // getState.
    ScopedMutexLock lock(&m_mutex);
    try {
        // The whole document is parsed before the first entry is written, so a syntax error near
        // its end leaves the map as it was.
        const std::vector<Facility> facilities = readFacilities(bytes);
        for (const int kind : { int(Lift), int(Slope) }) {
            for (const Facility& f : facilities) {
                if (f.kind != kind)
                    continue;
                // A missing attribute is found while storing. With lift 1 complete, lift 2 lacking
                // "available" and slope 3 complete, lift 1 is stored, slope 3 is not, and the
                // result is false.
                if (!f.hasAvailable)
                    throw std::runtime_error("No such node (<xmlattr>.available)");
                if (!f.hasId)
                    throw std::runtime_error("No such node (<xmlattr>.id)");
                m_states[Key(region, area, f.id)] = FacilityState(f.available == "true" ? Open : Closed, kind);
            }
        }
    } catch (const std::exception& e) {
        logging::error() << kParseError << e.what();
        return false;
    }
    return true;
}

FacilityState DaWoLiftStateTable::getState(shp::SHPObjectDataPort* port)
{
    std::unique_ptr<DaWoObjectDataPort> dawoPort(DaWoObjectDataPort::create(port));
    if (!dawoPort)
        return FacilityState();
    ScopedMutexLock lock(&m_mutex);
    const std::string id = dawoPort->getId();
    const std::string area = dawoPort->getArea();
    const std::string region = dawoPort->getRegion();
    if (region.empty() || area.empty() || id.empty())
        return FacilityState();
    const auto found = m_states.find(Key(region, area, id));
    return found == m_states.end() ? FacilityState() : found->second;
}

std::map<DaWoLiftStateTable::Key, FacilityState> DaWoLiftStateTable::states() const
{
    ScopedMutexLock lock(&m_mutex);
    return m_states;
}

FacilityState DaWoLiftStateTable::lookup(
    const std::string& region, const std::string& area, const std::string& id) const
{
    ScopedMutexLock lock(&m_mutex);
    const auto found = m_states.find(Key(region, area, id));
    return found == m_states.end() ? FacilityState() : found->second;
}

} // namespace dawo
