#pragma once
// Connects (on) or disconnects (off) one signal-slot pair, so that code that
// joins two objects and later parts them names each pair once. Nothing when
// either side is null.
//
//   switchConnection(on, list, &QTreeWidget::itemSelectionChanged, view, &View::selectionChanged);

#include <QObject>

template <class Sender, class Signal, class Receiver, class Slot>
void switchConnection(bool on, Sender* sender, Signal signal, Receiver* receiver, Slot slot)
{
    if (!sender || !receiver)
        return;
    if (on)
        QObject::connect(sender, signal, receiver, slot);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}
