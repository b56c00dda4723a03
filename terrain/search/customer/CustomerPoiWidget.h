#pragma once
// The explorer panel in which the user searches the customer's hotels and
// tours: two pages (tabs on the left), each with a free search text,
// choosers whose entries come from the customer service, and the filters of
// its kind (a booking period for hotels; walking time, tour length, height
// difference and ratings for tours). A search goes through the service; its
// hits are marked in the 3-D view and the layer tree, and both pages say
// when it has ended.
//
// The choosers hold only "alles" until the service has its lists; every
// initialized() and every language switch fills them again (ascending by
// the locale's comparison after "alles", the entry's id as item data) and
// connects them again, so that a choice searches at once while a refill
// does not.
//
// GUI thread only.

#include "config/LanguageManager.h"

#include <QByteArray>
#include <QPointer>
#include <QTabWidget>

#include <functional>
#include <map>
#include <vector>

class CustomerPoiDataInterface;
class DateRangeWidget;
class EditableValueSlider;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class AbstractTerrainEngineWidget;

namespace shp {
class SHPListView;
class SHPShapefileRenderer;
} // namespace shp

class CustomerPoiWidget : public QTabWidget {
    Q_OBJECT
public:
    // Creates (or takes) the customer service and asks it to start loading.
    CustomerPoiWidget(QWidget* parent, AbstractTerrainEngineWidget* engine, shp::SHPShapefileRenderer* renderer,
        shp::SHPListView* layerTree);
    ~CustomerPoiWidget() override;

    // ---- the parts, for the main window and tests ----
    QLineEdit* hotelSearchLine() const { return m_hotelSearch; }
    QLineEdit* routeSearchLine() const { return m_routeSearch; }
    // A chooser by name ("city", "hotel_sub_category", "classification";
    // "tour_sub_category", "experience", "landscape", "difficulty"), or
    // null.
    QComboBox* chooser(const QByteArray& name) const;
    const std::map<QByteArray, QComboBox*>& hotelChoosers() const { return m_hotelChoosers; }
    const std::map<QByteArray, QComboBox*>& routeChoosers() const { return m_routeChoosers; }
    QGroupBox* bookingPeriod() const { return m_bookingPeriod; }
    DateRangeWidget* bookingDates() const { return m_bookingDates; }
    // A range box by name ("walking_time_min", ..., "difference_altitude_max").
    EditableValueSlider* rangeBox(const QByteArray& name) const;
    QLabel* hotelStatus() const { return m_hotelStatus; }
    QLabel* routeStatus() const { return m_routeStatus; }
    QPushButton* hotelSearchButton() const { return m_hotelButton; }
    QPushButton* routeSearchButton() const { return m_routeButton; }

public Q_SLOTS:
    // The index is ignored: these take a chooser's currentIndexChanged(int).
    void searchHotels(int index);
    void searchHotels();
    void searchRoutes(int index);
    void searchRoutes();
    void fillChoosers();
    void showPois();

protected:
    // A language change renews the panel's own texts; every change event
    // then goes on to the tab widget (fonts, styles, palette for the tabs).
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHotelPage();
    QWidget* buildRoutePage();
    QComboBox* addChooser(std::map<QByteArray, QComboBox*>& choosers, const char* name, QWidget* parent);
    QGroupBox* addRangeGroup(const QString& title, const char* name, int minimum, int maximum, int step,
        const QString& suffix, QWidget* parent);
    void fillPageChoosers(const std::map<QByteArray, QComboBox*>& choosers, bool hotelPage);
    // A label, group title or button whose text goes through tr().
    template <class W>
    W* translated(W* widget, const char* source);
    void retranslate();
    // After the language manager has switched (the service's lists of the
    // new language are current then): refill and reload the objects.
    void languageChanged(LanguageManagement::LanguageId);

    QLineEdit* m_hotelSearch = nullptr;
    QLineEdit* m_routeSearch = nullptr;
    std::map<QByteArray, QComboBox*> m_hotelChoosers;
    std::map<QByteArray, QComboBox*> m_routeChoosers;
    QPointer<AbstractTerrainEngineWidget> m_engine;
    QWidget* m_parentWidget;
    shp::SHPListView* m_layerTree;
    DateRangeWidget* m_bookingDates = nullptr;
    QLabel* m_hotelStatus = nullptr;
    QLabel* m_routeStatus = nullptr;
    QGroupBox* m_bookingPeriod = nullptr;
    std::map<QByteArray, EditableValueSlider*> m_rangeBoxes;
    QPushButton* m_hotelButton = nullptr;
    QPushButton* m_routeButton = nullptr;
    QPointer<CustomerPoiDataInterface> m_service;
    std::vector<std::function<void()>> m_retranslators;
};
