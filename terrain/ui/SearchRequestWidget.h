#pragma once
// The base of the web search's request forms (hosts, gastronomy, tours). A
// form carries the colour that marks its tab and the page beside it in a
// CheckableTabWidget (nearly black until the form sets its own), paints a
// frame in that colour, and has a title and a search button. Its button
// checks the form's tab and then announces the tab's index with
// searchButtonClicked(int); a form that is not a page of a tab widget
// announces nothing. A subclass builds the request of its inputs.
//
//   auto* form = new RouteRequestWidget(tabs);
//   tabs->addCheckableTab(form, icon, QString());
//   connect(form, QOverload<int>::of(&SearchRequestWidget::searchButtonClicked), search, &SearchTab::newSearch);
//
// GUI thread only.

#include <QColor>
#include <QWidget>

#include <string>

class QComboBox;
class QLabel;
class QToolButton;

namespace GeoDataImport {
class Request;
}

class SearchRequestWidget : public QWidget {
    Q_OBJECT
public:
    explicit SearchRequestWidget(QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    void setColor(const QColor& color) { m_color = color; }
    // The colour from a "#rrggbb" text (three floats kept, the QColor made
    // from each times 255, truncated).
    void setColorText(const std::string& text);
    float red() const { return m_rgb[0]; }
    float green() const { return m_rgb[1]; }
    float blue() const { return m_rgb[2]; }

    // Whether point results of this form are kept.
    virtual bool acceptsPointResults() const { return true; }
    // A new request of the form's inputs, owned by the caller; null when
    // the inputs are refused (inputProblem() says why). The base makes none.
    virtual GeoDataImport::Request* createRequest() const { return nullptr; }
    // Empty while the inputs make a request; else what is wrong.
    virtual QString inputProblem() const { return QString(); }

    QToolButton* searchButton() const { return m_searchButton; }
    QLabel* problemLabel() const { return m_problemLabel; }

Q_SIGNALS:
    void searchButtonClicked(int tabIndex);

public Q_SLOTS:
    void searchButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    QLabel* createTitleLabel(const QString& text);
    QToolButton* createSearchButton();
    // A hidden line for refused inputs, shown under the form's body.
    QLabel* createProblemLabel();
    // A choice box of "beliebig" (in the form's translation context) and
    // the elements of the list setting.
    QComboBox* createChoiceBox(const char* context, const std::string& listKey);
    // The current text when an entry after "beliebig" is chosen, else empty.
    static std::string chosenText(const QComboBox* box);

private:
    QColor m_color = QColor(1, 1, 1, 255);
    float m_rgb[3] = { 1.0f / 255, 1.0f / 255, 1.0f / 255 };
    QToolButton* m_searchButton = nullptr;
    QLabel* m_problemLabel = nullptr;
};
