#pragma once
// Installed on the application: every named widget, when it is polished,
// gets its tool tip from the configuration. A widget's path is "/" and the
// object name of each named widget from its top ancestor down to itself
// (unnamed ancestors are left out); its tool tip is bound to the entry
// "TOOLTIPS" + path of the property set "GLOBAL". A widget without an object
// name has no path and is left alone.
//
// With TOOLTIPS/WIDGET_LIST_FILE the filter lists every such widget (path
// without the first "/", class name, empty line) for whoever writes the
// tool tips; with TOOLTIPS/NAMES_AS_TOOLTIP widgets that have no configured
// tool tip show their path. Only observes; never consumes an event.
//
// GUI thread only.

#include <QObject>

#include <fstream>
#include <string>

class QWidget;

class ToolTipWidgetFilter : public QObject {
    Q_OBJECT
public:
    ToolTipWidgetFilter();

    // "" when the widget itself has no object name.
    static std::string widgetPath(const QWidget* widget);
    bool listing() const { return m_list.is_open(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindToolTip(QWidget* widget);

    std::ofstream m_list;
};
