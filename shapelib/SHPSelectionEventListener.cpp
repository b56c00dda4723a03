/*
 * Hands each selection or check-state event to the registered listeners, kept in one process-wide
 * map from listener to notifySource flag, by walking a snapshot and looking each listener up again
 * before its call.
 */
#include "shapelib/SHPSelectionEventListener.h"

#include <vector>

namespace shp {

SHPSelectionEventDispatcher& SHPSelectionEventDispatcher::instance()
{
    static SHPSelectionEventDispatcher dispatcher;
    return dispatcher;
}

void SHPSelectionEventDispatcher::addListener(SHPSelectionEventListener* listener, bool notifySource)
{
    if (listener)
        m_listeners[listener] = notifySource;
}

void SHPSelectionEventDispatcher::removeListener(SHPSelectionEventListener* listener)
{
    m_listeners.erase(listener);
}

void SHPSelectionEventDispatcher::dispatch(
    SHPAbstractObject* object, SHPSelectionEventListener* source, bool checkStateChange)
{
    // A listener may register or leave while it is called: walk a copy and
    // call only those still registered.
    std::vector<std::pair<SHPSelectionEventListener*, bool>> listeners(m_listeners.begin(), m_listeners.end());
    for (const auto& [listener, notifySource] : listeners) {
        // A null source matches no entry, since addListener refuses null, so everyone hears such
        // an event. The flag is the one copied at the start: a change made during the dispatch
        // counts from the next event on.
        if (listener == source && !notifySource)
            continue;
        if (!m_listeners.count(listener))
            continue;
        if (checkStateChange)
            listener->objectCheckStateChanged(object);
        else
            listener->objectSelected(object);
    }
}

} // namespace shp
