/*
 * Runs many stages as if they were one, so lists can be nested. addStage keeps the entries sorted
 * by priority, and the other methods walk them in that order without sorting again. The entries
 * hold bare pointers, so a stage must stay alive as long as the list is used.
 */
#include "engine/render/RenderStageList.h"

#include "engine/gl/Camera.h"

#include <algorithm>
#include <cfloat>

RenderStageList::RenderStageList() = default;

RenderStageList::~RenderStageList() = default;

void RenderStageList::addStage(int priority, RenderStage* stage, int pass)
{
    // upper_bound stops at the first entry with a greater priority: adding 5 to priorities 1, 5, 9
    // inserts at index 2, behind the earlier 5.
    const auto position = std::upper_bound(m_entries.begin(), m_entries.end(), priority,
        [](int value, const Entry& entry) { return value < entry.priority; });
    m_entries.insert(position, Entry { priority, stage, pass });
}

void RenderStageList::onUpdate(const Camera& camera, const RenderOptions& options)
{
    for (const Entry& entry : m_entries)
        if (entry.pass == 0 && entry.stage->isEnabled())
            entry.stage->onUpdate(camera, options);
}

void RenderStageList::onRender(const Camera& camera, int /*pass*/)
{
    camera.apply();
    for (const Entry& entry : m_entries)
        if (entry.stage->isEnabled())
            entry.stage->onRender(camera, entry.pass);
}

bool RenderStageList::getProgress(Progress& progress)
{
    bool reported = false;
    for (const Entry& entry : m_entries) {
        if (entry.pass != 0 || !entry.stage->isEnabled())
            continue;
        // A fresh pair per entry: a leaf stage overwrites it, a nested list
        // adds to it, so a list behind a leaf must not count the leaf again.
        Progress local;
        if (entry.stage->getProgress(local)) {
            progress.done += local.done;
            progress.total += local.total;
            reported = true;
        }
    }
    return reported;
}

bool RenderStageList::getDepthRange(float& nearDistance, float& farDistance)
{
    // Inverted start values, so that min and max need no special first case: reports of 10 to 50
    // and 2 to 30 give 2 to 50.
    nearDistance = FLT_MAX;
    farDistance = 0.0f;
    bool reported = false;
    for (const Entry& entry : m_entries) {
        float stageNear = 0.0f, stageFar = 0.0f;
        if (entry.stage->getDepthRange(stageNear, stageFar)) {
            nearDistance = std::min(nearDistance, stageNear);
            farDistance = std::max(farDistance, stageFar);
            reported = true;
        }
    }
    return reported;
}
