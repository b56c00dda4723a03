#pragma once
// A web page as a tab of the explorer: its caption and its address are
// language-specific settings (KEY_<language code>, else KEY), read again
// whenever the language changes. The page adds itself to its container.
//
//   new HtmlTabWidget(explorerTabs, IniParameter<std::string>("SPOTFINDER/BRENVIK_TAB_CAPTION"),
//       IniParameter<std::string>("SPOTFINDER/BRENVIK_LINK_PAGE"));
//
// GUI thread only.

#include "config/IniParameter.h"

#include <QWidget>

#include <string>

class TabContainerWidget;
namespace shp {
class SHPAbstractHtmlWidget;
}

class HtmlTabWidget : public QWidget {
    Q_OBJECT
public:
    HtmlTabWidget(TabContainerWidget* container, const ini_parameters::IniParameter<std::string>& caption,
        const ini_parameters::IniParameter<std::string>& page);

    shp::SHPAbstractHtmlWidget* view() const { return m_view; }
    // Reads caption and page again and shows them.
    void reload();

protected:
    void changeEvent(QEvent* event) override;

private:
    TabContainerWidget* m_container;
    ini_parameters::IniParameter<std::string> m_caption;
    ini_parameters::IniParameter<std::string> m_page;
    shp::SHPAbstractHtmlWidget* m_view;
};
