#pragma once
// The persistent configuration ".conf": for which client platforms each
// persistent resource is meant and which are optional. This viewer is the
// desktop client: its platforms are "ALL", "WINDOWS" and "DESKTOP" (the
// words the servers mark the desktop client's files with).
//
//   #version 1
//   ALL REQUIRED icons/start.png
//   windows optional media/intro film.avi
//   TABLET REQUIRED layouts/small.html
//
// Platform and flag words count in any case; the rest of the line is the
// name (blanks included). Used by one thread at a time.

#include <iosfwd>
#include <set>
#include <string>

namespace voskletNet {

class PersistentResourceList;

class PersistentConfiguration {
public:
    // Logs the target platforms (a message line).
    PersistentConfiguration();

    // True when the file opens and starts with the version line; the
    // entries are then read. Another first line: a level-10 warning quoting
    // it, and false.
    bool load(const std::string& path);
    bool load(std::istream& in);
    // The entry lines after the version line; always true.
    bool parseEntries(std::istream& in);

    // Listed only for other platforms (a name listed for this client too is
    // wanted; a name not listed at all is not excluded).
    bool isExcluded(const std::string& name) const;
    // optional gets the optional names; the list keeps, in order, the
    // entries that are not excluded.
    void filter(PersistentResourceList& list, std::set<std::string>& optional) const;

    const std::set<std::string>& wanted() const { return m_wanted; }
    const std::set<std::string>& otherPlatforms() const { return m_other; }
    const std::set<std::string>& optional() const { return m_optional; }
    const std::set<std::string>& targetPlatforms() const { return m_targets; }

private:
    std::set<std::string> m_wanted;
    std::set<std::string> m_other;
    std::set<std::string> m_optional;
    std::set<std::string> m_targets;
};

} // namespace voskletNet
