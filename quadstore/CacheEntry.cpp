#include "quadstore/CacheEntry.h"

#include "quadstore/CacheKeeper.h"
#include "quadstore/PipelineStage.h"
#include "quadstore/StreamInstantiator.h"

const char* entryStateName(EntryState state)
{
    switch (state) {
    case EntryState::Missing:
        return "missing";
    case EntryState::Queued:
        return "queued";
    case EntryState::Taken:
        return "taken";
    case EntryState::HandedOn:
        return "handed on";
    case EntryState::SwappedOut:
        return "swapped out";
    case EntryState::Instantiated:
        return "instantiated";
    case EntryState::Deleted:
        return "deleted";
    case EntryState::Failed:
        return "failed";
    }
    return "unknown";
}

CacheEntry::CacheEntry(QuadtreeCache* owner, std::uint32_t cx, std::uint32_t cy, std::uint32_t clevel,
    std::unique_ptr<StreamInstantiator> inst)
    : instantiator(std::move(inst))
    , x(cx)
    , y(cy)
    , level(clevel)
    , cache(owner)
{
}

CacheEntry::~CacheEntry()
{
    // The cache releases instances when it drops entries; this is the last
    // line for an entry that an answer in flight kept alive.
    if (instantiator)
        instantiator->releaseIfHeld();
}

std::string CacheEntry::description() const
{
    return PipelineStage::describe(*this);
}
