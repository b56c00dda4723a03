#pragma once
// How the main window and its filters reach the 3D view without knowing its
// class: through the slots its meta-object declares, found by their
// signatures. A view that lacks a slot simply does not take part; the
// callers disable what then has no effect.
//
//   if (!EngineViewLink::connect(action, SIGNAL(toggled(bool)), view, "setLensFlares(bool)"))
//       action->setEnabled(false);
//
// GUI thread only.

class QObject;

class EngineViewLink {
public:
    // Whether the object declares the slot or invokable method, given as a
    // normalised signature without return type ("setMapVisible(bool)").
    static bool has(const QObject* view, const char* signature);
    // Connects the sender's signal (SIGNAL(...) form) to the slot when the
    // view declares it; false when the view is null or lacks the slot.
    static bool connect(const QObject* sender, const char* signal, const QObject* view, const char* slotSignature);
    // Calls a slot without arguments, or with one bool, when the view
    // declares it; false otherwise.
    static bool invoke(QObject* view, const char* name);
    static bool invoke(QObject* view, const char* name, bool argument);
    // Calls an invokable query returning bool; false (and result untouched)
    // when the view lacks it.
    static bool query(QObject* view, const char* name, bool& result);
};
