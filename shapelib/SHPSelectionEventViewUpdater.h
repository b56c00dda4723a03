#pragma once
// Marks the selected vector object for drawing: the object selected last
// gets selection state 1 (drawn in its selection colour, on top), the one
// before it state 0 again. Groups carry no selection state. The shape
// widget registers one with the selection dispatcher.
//
// An object that goes away while it is the marked one is forgotten
// (objectDestroyed, called by the object itself), so that no later
// selection touches it.
//
// GUI thread only.

#include "shapelib/SHPSelectionEventListener.h"

namespace shp {

class SHPObject;

class SHPSelectionEventViewUpdater : public SHPSelectionEventListener {
public:
    SHPSelectionEventViewUpdater();
    ~SHPSelectionEventViewUpdater() override;

    void objectSelected(SHPAbstractObject* object) override;
    void objectCheckStateChanged(SHPAbstractObject*) override { }

    // The object marked last (null: none, or a group).
    SHPObject* markedObject() const { return m_marked; }
    // Every updater lets go of the object.
    static void objectDestroyed(SHPAbstractObject* object);

private:
    // Compared only, never dereferenced: it may be a group gone since.
    SHPAbstractObject* m_last = nullptr;
    SHPObject* m_marked = nullptr;
};

} // namespace shp
