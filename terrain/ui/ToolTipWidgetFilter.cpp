/*
 * Watches for child widgets being polished and ties the tool tip of each named one to a
 * configuration entry derived from its place in the widget tree. eventFilter picks out the
 * widgets, widgetPath builds the path, and bindToolTip lists it, fills in a default if asked to,
 * and makes the binding.
 */
#include "terrain/ui/ToolTipWidgetFilter.h"

#include "config/IniParameter.h"
#include "config/PropertySet.h"
#include "config/QtPropertyAdapter.h"

#include <QChildEvent>
#include <QWidget>

#include <vector>

namespace {

const ini_parameters::IniParameter<std::string> widgetListFile("TOOLTIPS/WIDGET_LIST_FILE");
const ini_parameters::IniParameter<bool> namesAsToolTip("TOOLTIPS/NAMES_AS_TOOLTIP", false);

} // namespace

ToolTipWidgetFilter::ToolTipWidgetFilter()
{
    const props::PropertySet& global = props::globalPropertySet();
    // The file is emptied at each start. Without the entry the stream stays closed, which turns
    // the listing off.
    if (global.hasEntry(widgetListFile.key()))
        m_list.open(global.firstValue(widgetListFile.key()), std::ios::out | std::ios::trunc);
}

std::string ToolTipWidgetFilter::widgetPath(const QWidget* widget)
{
    if (!widget || widget->objectName().isEmpty())
        return std::string();
    std::vector<std::string> names;
    // Collected from the widget upwards and joined in reverse. A button "ok" in an unnamed panel
    // of window "main" gives the names ok, main and the path "/main/ok".
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            names.push_back(w->objectName().toStdString());
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path += "/" + *it;
    return path;
}

bool ToolTipWidgetFilter::eventFilter(QObject*, QEvent* event)
{
    // The event goes to the parent, so the widget of interest is the event's child, not the
    // watched object. By this time the child is constructed and normally has its object name,
    // unlike at ChildAdded.
    if (event->type() != QEvent::ChildPolished)
        return false;
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child && child->isWidgetType())
        bindToolTip(static_cast<QWidget*>(child));
    return false;
}

void ToolTipWidgetFilter::bindToolTip(QWidget* widget)
{
    const std::string path = widgetPath(widget);
    if (path.empty())
        return;
    if (m_list.is_open()) {
        m_list << path.substr(1) << '\n' << widget->metaObject()->className() << "\n\n";
        // Flushed per widget, so that the list is complete up to here even if the program ends
        // abruptly.
        m_list.flush();
    }
    // The path's leading "/" separates it from the section, as in "TOOLTIPS/main/ok". Widgets with
    // equal paths share one entry.
    const std::string key = "TOOLTIPS" + path;
    props::PropertySet& global = props::globalPropertySet();
    // A configured tool tip wins: the path is stored only where there is no entry yet.
    if (!global.hasEntry(key) && global.get(namesAsToolTip))
        global.setValue(key, path.substr(1));
    bindQtProperty(widget, QStringLiteral("toolTip"), key, global.name(), true);
}
