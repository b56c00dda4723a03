#include "terrain/ui/SHPHtmlWidgetPrintEventListener.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"
#include "terrain/ui/SHPHtmlWidgetDocument.h"

#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/widget/HeightProfileModel.h"

#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/SHPWidgetHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <limits>
#include <memory>

namespace shp {

SHPHtmlWidgetPrintEventListener::SHPHtmlWidgetPrintEventListener(SHPWidget* shapeWidget, SHPAbstractHtmlWidget* view)
    : m_shapeWidget(shapeWidget)
    , m_view(view)
{
}

SHPHtmlWidgetPrintEventListener::~SHPHtmlWidgetPrintEventListener()
{
    removeProfileFile();
}

void SHPHtmlWidgetPrintEventListener::beforeNavigate(const QString& address, bool& cancel)
{
    (void)cancel; // the page's printing goes on
    if (address == QLatin1String("javascript:window.print()"))
        insertHeightProfile();
}

void SHPHtmlWidgetPrintEventListener::printingFinished()
{
    if (m_view)
        m_view->refresh();
    removeProfileFile();
}

void SHPHtmlWidgetPrintEventListener::removeProfileFile()
{
    if (!m_profileFile.isEmpty())
        QFile::remove(m_profileFile);
    m_profileFile.clear();
}

QImage SHPHtmlWidgetPrintEventListener::profileImage(SHPObject* object) const
{
    if (!object || !object->dataPort() || !object->dataPort()->hasHeightProfile())
        return QImage();
    auto* engine = m_shapeWidget ? dynamic_cast<AbstractTerrainEngineWidget*>(m_shapeWidget->engineWidget()) : nullptr;
    HeightProfileModel model(engine);
    HeightProfileWidget widget;
    widget.setAutoHide(false);
    widget.setModel(&model);
    const float none = std::numeric_limits<float>::infinity();
    model.setPath(object, false, none, none, none);
    if (!model.currentProfile())
        return QImage();
    const int width = 550;
    const int height = static_cast<int>(1.5 * widget.heightForWidth(width));
    return widget.renderImage(width, height);
}

bool SHPHtmlWidgetPrintEventListener::insertHeightProfile()
{
    if (!m_shapeWidget || !m_view || !m_shapeWidget->listView())
        return false;
    SHPObject* object = m_shapeWidget->listView()->currentObject();
    const QImage image = profileImage(object);
    if (image.isNull())
        return false;

    removeProfileFile();
    QString path;
    for (int i = 0; i < 10000 && path.isEmpty(); ++i) {
        const QString candidate = QDir::temp().filePath(QStringLiteral("hprofile_%1.jpg").arg(i));
        if (!QFileInfo::exists(candidate))
            path = candidate;
    }
    if (path.isEmpty() || !image.save(path, "JPG")) {
        logging::warning(logging::Important)
            << "the height profile for printing cannot be saved in " << QDir::tempPath().toStdString();
        return false;
    }
    m_profileFile = path;

    std::unique_ptr<SHPHtmlWidgetDocument> document(m_view->document());
    if (!document || !document->selectElement(QStringLiteral("p"), -1))
        return false;
    return document->insertHtml(QStringLiteral("<p align=\"center\"> <img src=\"%1\"> </p>")
                                    .arg(QUrl::fromLocalFile(path).toString().toHtmlEscaped()));
}

} // namespace shp
