#pragma once
// The explorer tab of the ski-pass statistics. Its input page:
//
//   Saison               [season box      ]
//   My Merolin Skicard   [________]-[___]-[___]
//   Skipass 1-31 Tage    [___] / [_____]
//   Ich bestätige der rechtmäßige
//   Inhaber des Skipasses zu sein:    [ ]
//                        [Zum Performance Check]
//   (example pictures of the card and the pass)
//
// asks the statistics service (ZVMStatisticRequest) for the chosen season
// and number once the holder's box is ticked (else an information box and
// nothing is sent). An answer that reads shows the result page: the day box
// ("5.1.2013", ...) with the card's ski days in date order, the first one
// shown, the day table (ZVMDayTableWidget) and "Zurück" back to the input
// page, whose entries stay. A failed request or an answer that does not
// read changes nothing; only the newest request's answer is read.
//
// The seasons come from ZVM/STATISTIC_REQUEST_SESSION_ID (ids) and the
// language-specific ZVM/STATISTIC_REQUEST_SESSION_NAME (names); the text
// beside the box from ZVM/ACCESS_AGREEMENT_TEXT (rich text), whose links
// open in the desktop's browser: http and https only, anything else is
// refused with a warning. The selected day's lifts get tooltips in the
// 3-D view (ZVMTooltipProvider). A language change re-reads all texts and the
// seasons (the first season selected again); the shown day stays.
//
// GUI thread only.

#include <QWidget>

#include <memory>

class FlightHelpFunctions;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace shp {
class SHPListView;
class SHPWidget;
} // namespace shp

namespace zvm {

class ZVMDayTableWidget;
class ZVMLiftTable;
class ZVMSkiStatistic;
class ZVMSkicardInputWidget;
class ZVMSkipassInputWidget;
class ZVMStatisticRequest;
class ZVMTooltipProvider;

class ZVMWidget : public QWidget {
    Q_OBJECT
public:
    // shapeWidget: the vector layer whose lifts the day table shows (may be
    // null); flights (may be null) is copied.
    ZVMWidget(QWidget* parent, shp::SHPWidget* shapeWidget, const FlightHelpFunctions* flights);
    ~ZVMWidget() override;
    // The lifts' type and region attributes read in the current language's
    // variant, for every reader of the vector layers; the constructor does
    // it too.
    static void mapLiftAttributes();

    // The explorer tab index of the panel (-1 until set).
    void setTabIndex(int index) { m_tabIndex = index; }
    int tabIndex() const { return m_tabIndex; }

    // Sends the request for the chosen season and number (checks and boxes:
    // ZVMStatisticRequest); false when nothing was sent.
    bool requestStatistic();

    // For tests and the main window.
    QComboBox* seasonBox() const { return m_seasonBox; }
    ZVMSkicardInputWidget* skicardInput() const { return m_skicardInput; }
    ZVMSkipassInputWidget* skipassInput() const { return m_skipassInput; }
    QCheckBox* agreementBox() const { return m_agreementBox; }
    QLabel* agreementLabel() const { return m_agreementLabel; }
    QPushButton* requestButton() const { return m_requestButton; }
    // Below the request button: why the last request came to nothing.
    QLabel* statusLabel() const { return m_statusLabel; }
    QComboBox* dayBox() const { return m_dayBox; }
    ZVMDayTableWidget* dayTable() const { return m_dayTable; }
    QPushButton* backButton() const { return m_backButton; }
    bool showsResults() const;
    ZVMStatisticRequest& request() const { return *m_request; }
    const ZVMSkiStatistic* statistic() const { return m_statistic.get(); }
    ZVMTooltipProvider& tooltips() const { return *m_tooltips; }

public Q_SLOTS:
    void showStatisticOverview();
    void toInputTab();
    void selectDate(int index);
    void currentTabChanged(int index);
    void linkActivated(const QString& url);

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* createInputPage();
    QWidget* createResultPage();
    void updateTexts();
    void statisticReceived(bool success);

    shp::SHPWidget* m_shapeWidget;
    std::unique_ptr<FlightHelpFunctions> m_flights;
    int m_tabIndex = -1;
    std::unique_ptr<ZVMSkiStatistic> m_statistic;
    std::unique_ptr<ZVMLiftTable> m_liftTable;
    ZVMStatisticRequest* m_request = nullptr;
    std::unique_ptr<ZVMTooltipProvider> m_tooltips;

    QStackedWidget* m_pages = nullptr;
    int m_inputPage = -1;
    int m_resultPage = -1;

    QLabel* m_seasonLabel = nullptr;
    QComboBox* m_seasonBox = nullptr;
    QLabel* m_skicardLabel = nullptr;
    ZVMSkicardInputWidget* m_skicardInput = nullptr;
    QLabel* m_skipassLabel = nullptr;
    ZVMSkipassInputWidget* m_skipassInput = nullptr;
    QLabel* m_agreementLabel = nullptr;
    QCheckBox* m_agreementBox = nullptr;
    QPushButton* m_requestButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_skicardImage = nullptr;
    QLabel* m_skipassImage = nullptr;

    QLabel* m_dayLabel = nullptr;
    QComboBox* m_dayBox = nullptr;
    ZVMDayTableWidget* m_dayTable = nullptr;
    QPushButton* m_backButton = nullptr;
};

} // namespace zvm
