/*
 * Logs each removal and holds those that beginRemoval accepts until runDeletes().
 */
#include "net/RecordingCacheOwner.h"

#include <utility>

namespace voskletNet {

RecordingCacheOwner::RecordingCacheOwner()
    : m_manager(*this)
{
}

RecordingCacheOwner::~RecordingCacheOwner() = default;

void RecordingCacheOwner::remove(const ResourceIdentifier& identifier)
{
    m_removals.push_back(identifier);
    if (m_manager.beginRemoval(identifier))
        m_deletes.push_back(identifier);
}

void RecordingCacheOwner::runDeletes()
{
    // Taken out first, so a delete queued while forgetEntry runs waits for the next call and
    // cannot disturb the loop.
    std::vector<ResourceIdentifier> deletes;
    deletes.swap(m_deletes);
    for (const ResourceIdentifier& identifier : deletes)
        m_manager.forgetEntry(identifier);
}

} // namespace voskletNet
