#pragma once
// How the main window and its filters reach the 3D view. Connections name
// the signal and the slot by member pointer (the slot on the engine
// widget), so that a renamed one fails the build; a view of another class
// (a stand-in) is reached through the slot its meta-object declares under
// the same signature. A view that lacks a slot simply does not take part;
// the callers disable what then has no effect.
//
//   const auto slot = viewSlot(&TerrainEngineWidget::setLensFlares, "setLensFlares(bool)");
//   if (!EngineViewLink::connect(action, &QAction::toggled, view, slot))
//       action->setEnabled(false);
//
// GUI thread only.

#include <QMetaMethod>
#include <QObject>

// A slot of the view: its member pointer on the view's class (null: the
// class has no such slot) and its signature without return type.
template <typename Method> struct ViewSlot {
    Method method = nullptr;
    const char* signature = nullptr;
};
template <typename Method> ViewSlot<Method> viewSlot(Method method, const char* signature)
{
    return { method, signature };
}

class EngineViewLink {
public:
    // Whether the object declares the slot or invokable method, given as a
    // normalised signature without return type ("setMapVisible(bool)").
    static bool has(const QObject* view, const char* signature);
    // Connects the sender's signal to the slot: by member pointer when the
    // view is of the slot's class, else to the slot the view declares
    // under the slot's signature. False when the view is null or lacks the
    // slot.
    template <typename Sender, typename Signal, typename Method>
    static bool connect(const Sender* sender, Signal signal, QObject* view, const ViewSlot<Method>& slot);
    // Calls a slot without arguments, or with one bool, when the view
    // declares it; false otherwise.
    static bool invoke(QObject* view, const char* name);
    static bool invoke(QObject* view, const char* name, bool argument);
    // Calls an invokable query returning bool; false (and result untouched)
    // when the view lacks it.
    static bool query(QObject* view, const char* name, bool& result);

private:
    static bool connect(const QObject* sender, const QMetaMethod& signal, const QObject* view, const char* slotSignature);
    template <typename Method> struct ClassOf;
    template <typename Class, typename Result, typename... Arguments>
    struct ClassOf<Result (Class::*)(Arguments...)> {
        using type = Class;
    };
};

template <typename Sender, typename Signal, typename Method>
bool EngineViewLink::connect(const Sender* sender, Signal signal, QObject* view, const ViewSlot<Method>& slot)
{
    using Class = typename ClassOf<Method>::type;
    if (auto* receiver = qobject_cast<Class*>(view)) {
        if (!sender || !slot.method)
            return false;
        return bool(QObject::connect(sender, signal, receiver, slot.method));
    }
    return connect(sender, QMetaMethod::fromSignal(signal), view, slot.signature);
}
