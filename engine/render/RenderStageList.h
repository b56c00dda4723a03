#pragma once
// RenderStageList: a stage made of stages, ordered by an integer priority
// (lower first; equal priorities keep the order in which they were added).
// One stage may stand in several entries with different pass numbers: every
// entry is rendered with its own pass, only pass-0 entries are updated and
// asked for progress. Entries are never removed; a stage that must stop
// drawing is disabled. The list does not own its stages.
//
// GUI/GL thread only; exceptions thrown by stages pass through.

#include "engine/render/RenderStage.h"

#include <vector>

class RenderStageList : public RenderStage {
public:
    struct Entry {
        int priority;
        RenderStage* stage;
        int pass;
    };

    RenderStageList();
    ~RenderStageList() override;

    // Inserts behind every entry whose priority is <= priority.
    void addStage(int priority, RenderStage* stage, int pass = 0);

    // Enabled pass-0 entries, in order.
    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    // Applies the camera, then renders every enabled entry with its own
    // pass (the pass given to the list is not passed on).
    void onRender(const Camera& camera, int pass) override;
    // Adds the progress of enabled pass-0 entries to progress (which the
    // caller starts at 0, 0); true when any entry reported.
    bool getProgress(Progress& progress) override;
    // The smallest near and largest far that any entry reports, whatever
    // its pass and enabled flag; with none: false, near = FLT_MAX, far = 0.
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
