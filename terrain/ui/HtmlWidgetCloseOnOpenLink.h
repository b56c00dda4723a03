#pragma once
// Ends the program a given number of seconds after its HTML view navigates to
// an address in which the pattern (a regular expression, case-sensitive) is
// found; a later match restarts the delay. An empty or invalid pattern never
// matches. The navigation itself goes on.
//
// The owner registers the watcher with the view and keeps it as long as the
// view. GUI thread only.

#include "terrain/ui/SHPHtmlWidgetEventListener.h"

#include <QObject>
#include <QRegularExpression>

#include <string>

class QTimer;

class HtmlWidgetCloseOnOpenLink : public QObject, public shp::SHPHtmlWidgetEventListener {
    Q_OBJECT
public:
    HtmlWidgetCloseOnOpenLink(int delaySeconds, const std::string& pattern);

    void beforeNavigate(const QString& address, bool& cancel) override;
    void commandNotification() override;

    // The timer that ends the program (for tests).
    QTimer* timer() const { return m_timer; }

private slots:
    // Ends the application's event loops with result 0.
    void closeViewer();

private:
    QTimer* m_timer;
    int m_delaySeconds;
    std::string m_pattern;
    QRegularExpression m_expression;
};
