#pragma once
// Stands in for the cache front as the owner of a DiskCacheManager, until
// the front with its thread exists: it holds the manager as the front does,
// answers the manager's remove with the front's half of a removal
// (beginRemoval) and records, instead of queueing them, the deletes that the
// front would queue. runDeletes() then reports each as done, as the delete
// tasks do.

#include "net/DiskCacheManager.h"

#include <vector>

namespace voskletNet {

class RecordingCacheOwner : public DiskCacheManager::Owner {
public:
    RecordingCacheOwner();
    ~RecordingCacheOwner() override;

    DiskCacheManager& manager() { return m_manager; }
    const DiskCacheManager& manager() const { return m_manager; }

    void remove(const ResourceIdentifier& identifier) override;

    // Every identifier that remove was called with, in order.
    const std::vector<ResourceIdentifier>& removals() const { return m_removals; }
    // The deletes a front would have queued and that have not run.
    const std::vector<ResourceIdentifier>& queuedDeletes() const { return m_deletes; }
    // Runs the queued deletes: forgetEntry for each, in order.
    void runDeletes();

private:
    std::vector<ResourceIdentifier> m_removals;
    std::vector<ResourceIdentifier> m_deletes;
    DiskCacheManager m_manager;
};

} // namespace voskletNet
