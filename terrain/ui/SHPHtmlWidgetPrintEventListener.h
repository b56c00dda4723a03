#pragma once
// Prints an object's page with its height profile: when the page asks to
// be printed ("javascript:window.print()"), the profile of the layer tree's
// current object (one whose data offer a profile) is drawn 550 pixels wide,
// saved as a JPEG in the temporary folder and put below the page's last
// paragraph; once printing is over the page is loaded again without it and
// the picture removed.
//
//   shp::SHPHtmlWidgetPrintEventListener printing(shapeWidget, descriptionView);
//   descriptionView->addEventListener(&printing);
//
// Neither the shape widget nor the view is owned. GUI thread only.

#include "terrain/ui/SHPHtmlWidgetEventListener.h"

#include <QImage>
#include <QPointer>
#include <QString>

namespace shp {

class SHPAbstractHtmlWidget;
class SHPObject;
class SHPWidget;

class SHPHtmlWidgetPrintEventListener : public SHPHtmlWidgetEventListener {
public:
    SHPHtmlWidgetPrintEventListener(SHPWidget* shapeWidget, SHPAbstractHtmlWidget* view);
    ~SHPHtmlWidgetPrintEventListener() override;

    void beforeNavigate(const QString& address, bool& cancel) override;
    void printingFinished() override;

    // Puts the current object's profile into the page; false when there is
    // no such object, no profile or no paragraph to put it after.
    bool insertHeightProfile();
    // The picture file of the last insertion (empty: none).
    const QString& profileFile() const { return m_profileFile; }
    // The profile of the object as printed (550 pixels wide); a null image
    // when it has none.
    QImage profileImage(SHPObject* object) const;

private:
    void removeProfileFile();

    QPointer<SHPWidget> m_shapeWidget;
    QPointer<SHPAbstractHtmlWidget> m_view;
    QString m_profileFile;
};

} // namespace shp
