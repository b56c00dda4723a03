#pragma once
// A search form's result page: a status line above its result list. The
// line counts the rows whenever rows come or go ("Die Suche ergab %1
// Treffer.", "... keinen Treffer.") and says "Suche gestartet..." when a
// search starts.
//
// GUI thread only.

#include <QWidget>

class QLabel;

namespace GeoDataImport {

class SearchResultView;

class SearchResultTabWidget : public QWidget {
    Q_OBJECT
public:
    // The page takes the view as its child.
    explicit SearchResultTabWidget(SearchResultView* view, QWidget* parent = nullptr);

    SearchResultView* view() const { return m_view; }
    QLabel* statusLabel() const { return m_status; }
    void showSearchStarted();
    // Any text, e.g. why a search could not start.
    void showStatus(const QString& text);

public Q_SLOTS:
    void resultAmountChanged();

private:
    QLabel* m_status;
    SearchResultView* m_view;
};

} // namespace GeoDataImport
