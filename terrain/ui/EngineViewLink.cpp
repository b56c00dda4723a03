/*
 * Reaches methods of a view by name through its Qt meta-object. Each function checks the view and
 * looks the signature up first, so a null view or an absent method ends in a plain false instead
 * of a Qt warning. The calls use a direct connection: they run in the caller's thread and have
 * finished when invoke or query returns.
 */
#include "terrain/ui/EngineViewLink.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>

bool EngineViewLink::has(const QObject* view, const char* signature)
{
    if (!view)
        return false;
    return view->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

bool EngineViewLink::connect(
    const QObject* sender, const QMetaMethod& signal, const QObject* view, const char* slotSignature)
{
    if (!sender || !signal.isValid() || !view)
        return false;
    const int slot = view->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(slotSignature).constData());
    if (slot < 0)
        return false;
    return bool(QObject::connect(sender, signal, view, view->metaObject()->method(slot)));
}

bool EngineViewLink::invoke(QObject* view, const char* name)
{
    if (!has(view, (QByteArray(name) + "()").constData()))
        return false;
    return QMetaObject::invokeMethod(view, name, Qt::DirectConnection);
}

bool EngineViewLink::invoke(QObject* view, const char* name, bool argument)
{
    if (!has(view, (QByteArray(name) + "(bool)").constData()))
        return false;
    return QMetaObject::invokeMethod(view, name, Qt::DirectConnection, Q_ARG(bool, argument));
}

bool EngineViewLink::query(QObject* view, const char* name, bool& result)
{
    if (!has(view, (QByteArray(name) + "()").constData()))
        return false;
    // The answer goes into a local first, so that result keeps its old value when the call fails.
    bool value = false;
    if (!QMetaObject::invokeMethod(view, name, Qt::DirectConnection, Q_RETURN_ARG(bool, value)))
        return false;
    result = value;
    return true;
}
