#pragma once
// The configured texture-blending groups: the dataset channels the user may
// cross-fade between, each with its internal channel name and its display
// name, and the two groups currently chosen as source and destination.
// Read once from the configuration (the TMAP_* keys) on the first
// instance() call; later changes of those keys need a restart.
//
// Configuration errors (lists of different lengths, more than maxGroups
// groups) throw std::runtime_error from readFromIni, and so from the first
// instance() call. The name queries assume groups exist (blending enabled).
//
// GUI thread only.

#include <memory>
#include <string>
#include <vector>

class INIFile;

class BlendingState {
public:
    static constexpr int maxGroups = 20;

    virtual ~BlendingState();

    // The process-wide state, read from the process-wide INI store on the
    // first call.
    static std::shared_ptr<BlendingState> instance();
    // Whether the scene blends texture channels (TMAP_BLEND_ENABLE).
    static bool enabledInScene();

    // Replaces the groups with those the store configures.
    void readFromIni(const INIFile& ini);

    int groupCount() const { return static_cast<int>(internalNames.size()); }
    bool hasSeveralGroups() const { return groupCount() > 1; }
    const std::string& internalName(int i) const;
    std::vector<std::string> externalNames() const { return m_externalNames; }

    std::string sourceStartName() const;
    std::string destinationStartName() const;
    std::string currentSourceName() const;
    std::string currentDestinationName() const;

    // The first group whose internal name equals name becomes the current
    // source (destination); throws std::runtime_error for an unknown name.
    void setCurrentSource(const std::string& name);
    void setCurrentDestination(const std::string& name);

    int sourceStart = 0;
    int destinationStart = 1;
    int currentSource = 0;
    int currentDestination = 1;
    std::vector<std::string> internalNames;

private:
    int indexOf(const std::string& name) const;
    // Empty text for an index without a group.
    std::string nameAt(int index) const;

    std::vector<std::string> m_externalNames;
};
