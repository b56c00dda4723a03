/*
 * Moves selection state 1 from the object selected before to the new one, and keeps a list of the
 * living updaters so that an object being destroyed can be struck from each of them.
 */
#include "shapelib/SHPSelectionEventViewUpdater.h"

#include "shapelib/SHPObject.h"

#include <algorithm>
#include <vector>

namespace shp {

namespace {

std::vector<SHPSelectionEventViewUpdater*>& liveUpdaters()
{
    static std::vector<SHPSelectionEventViewUpdater*> all;
    return all;
}

} // namespace

SHPSelectionEventViewUpdater::SHPSelectionEventViewUpdater()
{
    liveUpdaters().push_back(this);
}

SHPSelectionEventViewUpdater::~SHPSelectionEventViewUpdater()
{
    auto& all = liveUpdaters();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void SHPSelectionEventViewUpdater::objectSelected(SHPAbstractObject* object)
{
    // Selecting the same object again returns early, so its state is not switched off and on.
    if (object == m_last)
        return;
    if (m_marked)
        m_marked->setSelectionState(0);
    m_last = object;
    // A group or null gives null here: the old mark is already gone and no new one is set.
    m_marked = dynamic_cast<SHPObject*>(object);
    if (m_marked)
        m_marked->setSelectionState(1);
}

void SHPSelectionEventViewUpdater::objectDestroyed(SHPAbstractObject* object)
{
    if (!object)
        return;
    for (SHPSelectionEventViewUpdater* updater : liveUpdaters()) {
        if (updater->m_last == object)
            updater->m_last = nullptr;
        if (static_cast<SHPAbstractObject*>(updater->m_marked) == object)
            updater->m_marked = nullptr;
    }
}

} // namespace shp
