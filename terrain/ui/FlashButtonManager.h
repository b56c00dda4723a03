#pragma once
// A row of picture buttons over the 3-D view, one per configured place
// (section FLASH_BUTTONS of the scene). A click on button i flies to place
// i (FLYTO_POSITION, FLYTO_ROTATION, FLYTO_DISTANCE), opens the layer-list
// entry SHAPE_ITEM_OPEN names for it, switches on the layers
// SHAPE_ITEM_CHECKED lists for it (entries i, i + n, i + 2n, ... of n
// buttons) and collapses the children of SHAPE_ITEM_CLOSE. A double click
// on a list entry whose path ("/A/B") SHAPE_ITEM_DOUBLECLICK_FLYTO lists
// for button i clicks it. The icons of button i are the icon set
// ICON + "_" + i (_ACTIVE, _NORMAL, _PRESSED), kept up to date by one
// icon-set job per button.
//
//   auto* row = new FlashButtonManager(engineWidget, listView, container);
//   row->setVisible(row->buttonCount() > 0);
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class AbstractTerrainEngineWidget;
class FileUpdateJob;
class QButtonGroup;
class QToolButton;
namespace shp {
class SHPListItem;
class SHPListView;
} // namespace shp

class FlashButtonManager : public QWidget {
    Q_OBJECT
public:
    // Both may be null: without an engine there is no flight, without a
    // list no entry is opened or checked.
    FlashButtonManager(AbstractTerrainEngineWidget* engineWidget, shp::SHPListView* listView, QWidget* parent);
    ~FlashButtonManager() override;

    // The list whose entries the buttons open and check, and whose double
    // clicks they answer.
    void setListView(shp::SHPListView* listView);
    int buttonCount() const { return int(m_buttons.size()); }
    QToolButton* button(int index) const { return m_buttons.at(std::size_t(index)); }
    const std::vector<QString>& doubleClickPaths() const { return m_doubleClickPaths; }
    QSize iconSize() const { return QSize(int(m_iconWidth), int(m_iconHeight)); }
    // The icon-set job of each button (null where the registry refused it).
    const std::vector<FileUpdateJob*>& iconJobs() const { return m_iconJobs; }
    // What a click on button i does, without changing the checked button.
    void flyToDestination(int index);
    // Place i as configured: latitude and longitude, elevation and heading
    // (radians), distance; false without a position for it.
    struct Destination {
        GeodCoordd position;
        double elevation = 0.0;
        double heading = 0.0;
        double distance = 0.0;
    };
    static bool destination(int index, Destination& out);
    // "/A/B" for entry B below top-level entry A; "" for none.
    static QString doubleClickPath(const shp::SHPListItem* item);

private Q_SLOTS:
    void buttonClicked();
    void buttonClicked(int id);
    void execFlyTo(shp::SHPListItem* item);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setTextsAndIcons();
    void releaseIconJobs();
    void flight(int index);

    // Either may go before the row.
    QPointer<AbstractTerrainEngineWidget> m_engineWidget;
    QPointer<shp::SHPListView> m_listView;
    QButtonGroup* m_group;
    std::vector<QToolButton*> m_buttons;
    std::vector<FileUpdateJob*> m_iconJobs;
    unsigned m_iconWidth = 32;
    unsigned m_iconHeight = 32;
    std::vector<QString> m_doubleClickPaths;
};

// Clicks one button of a row for another button (a kiosk location button).
class FancyFlashButtonCaller : public QObject {
    Q_OBJECT
public:
    FancyFlashButtonCaller(FlashButtonManager* row, int index, QObject* parent);
    // The button of the row it clicks; -1 for none.
    int index() const { return m_index; }

public Q_SLOTS:
    void trigger();

private:
    FlashButtonManager* m_row;
    int m_index;
};
