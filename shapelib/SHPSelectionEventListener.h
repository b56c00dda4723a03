#pragma once
// Who hears about selections of vector objects. A selection made anywhere
// (the 3D view, the layer list, a search) is announced once through the
// process-wide dispatcher, which passes it on to every registered listener:
//
//   class PopUp : public shp::SHPSelectionEventListener {
//       void objectSelected(shp::SHPAbstractObject* object) override { ... }
//   };
//   shp::SHPSelectionEventDispatcher::instance().addListener(&popUp, false);
//   ...
//   shp::SHPSelectionEventDispatcher::instance().dispatch(object, &list, false);
//
// A listener registered with notifySource false does not hear the events it
// sends itself. Listeners are not owned; one that goes away removes itself
// first. A listener may add or remove listeners while it is being called:
// one removed during a dispatch is not called afterwards.
//
// GUI thread only.

#include <map>

namespace shp {

class SHPAbstractObject;

class SHPSelectionEventListener {
public:
    virtual ~SHPSelectionEventListener() = default;
    // An object was selected; null when the selection became empty.
    virtual void objectSelected(SHPAbstractObject* object) = 0;
    // The object's entry was switched on or off in the layer list.
    virtual void objectCheckStateChanged(SHPAbstractObject* object) { (void)object; }
};

class SHPSelectionEventDispatcher {
public:
    static SHPSelectionEventDispatcher& instance();

    // Enters the listener, or changes its flag when it is there already.
    void addListener(SHPSelectionEventListener* listener, bool notifySource);
    void removeListener(SHPSelectionEventListener* listener);
    bool hasListener(SHPSelectionEventListener* listener) const { return m_listeners.count(listener) != 0; }
    // Calls objectCheckStateChanged (checkStateChange) or objectSelected of
    // every listener but the source (unless the source asked to hear itself).
    void dispatch(SHPAbstractObject* object, SHPSelectionEventListener* source, bool checkStateChange);

private:
    std::map<SHPSelectionEventListener*, bool> m_listeners;
};

} // namespace shp
