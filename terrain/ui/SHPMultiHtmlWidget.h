#pragma once
// The tab widget of HTML views (the main window's description area): tabs
// on the east side, a controller per tab index that other features look
// up, and a tab bar that hides while one tab or none is left.
//
//   auto* area = new shp::SHPMultiHtmlWidget(window);
//   area->addTab(descriptionView, tr("Legende"));
//   area->setControllerForTab(0, controller);   // the first registration stays
//
// Controllers are not owned. GUI thread only.

#include <QTabWidget>

#include <map>

namespace shp {

class SHPHtmlWidgetController;

class SHPMultiHtmlWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit SHPMultiHtmlWidget(QWidget* parent = nullptr);

    // Enters the controller unless the index has one already.
    void setControllerForTab(int index, SHPHtmlWidgetController* controller);
    SHPHtmlWidgetController* controllerForTab(int index) const;
    // Hides the tab bar when fewer than two tabs are there.
    void hideTabBarIfSingle();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::map<int, SHPHtmlWidgetController*> m_controllers;
};

} // namespace shp
