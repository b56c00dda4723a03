// The engine widget and the shape list: the table of contents of the shape
// layers (from the map server or from local files), the panel that shows
// the list, and the default action that a double click on an item runs.
//
// GUI thread only, except the map server's shape-data callback: it runs on
// the network client's threads, only wraps the data and emits
// handleShapeTocData, which reaches the list view through a queued
// connection.
#include "terrain/widget/TerrainEngineWidget.h"

#include <QFileInfo>

#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "shapelib/ShapeKeys.h"
#include "net/ShapeTocHandler.h"

#include <QMetaObject>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> tocShapefileKey("AVAILABILITY/TOC_SHAPEFILE", true);
const auto& shapefileTocKey = keys::shapefileToc;
const auto& shapefileTocTimerKey = keys::shapefileTocTimer;

} // namespace

void TerrainEngineWidget::initShapeToc()
{
    // The map server's handler exists while a network collection offers
    // shapes; asking for it here must not make one.
    voskletNet::ShapeTocHandler* handler
        = voskletNet::ShapeTocHandler::hasInstance() ? voskletNet::ShapeTocHandler::instance() : nullptr;
    if (!handler || !tocShapefileKey.get()) {
        loadLocalShapeToc();
        return;
    }
    handler->setDataCallback([this](shptoc::ShapeIdType shapeId, const std::string& data) {
        forwardShapeTocData(static_cast<unsigned>(shapeId), data);
    });
    shp::SHPListView* listView = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (!listView)
        return;
    connect(this, &TerrainEngineWidget::handleShapeTocData, listView,
        qOverload<uint, QByteArray>(&shp::SHPListView::processShapefileTocData), Qt::AutoConnection);
    listView->addTocFile(&handler->tocFile());
    Q_EMIT openToc();
}

void TerrainEngineWidget::forwardShapeTocData(unsigned shapeId, const std::string& data)
{
    Q_EMIT handleShapeTocData(shapeId, QByteArray(data.data(), static_cast<int>(data.size())));
}

void TerrainEngineWidget::loadLocalShapeToc()
{
    const std::string base = shapefileTocKey.get();
    shp::SHPListView* listView = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (base.empty() || !listView)
        return;
    // Without its table the local records belong to nothing; reading them
    // anyway would report their files as broken, in a box over the start-up,
    // whenever another table's entries were there first.
    if (!QFileInfo(QString::fromLocal8Bit((base + ".toc").c_str())).isReadable()) {
        logging::error() << "shape table of contents " << base << ".toc cannot be read; its records are not loaded";
        Q_EMIT openToc();
        return;
    }
    listView->openTocFile(base + ".toc");
    if (shapefileTocTimerKey.get() > 0)
        listView->requestMissingShapes(base + ".idx", base + ".dat", false);
    else
        listView->loadLocalShapeData(base + ".idx", base + ".dat", false);
    Q_EMIT openToc();
}

void TerrainEngineWidget::loadShapeFile()
{
    if (m_shapeWidget)
        m_shapeWidget->openShapefile();
}

shp::SHPWidget* TerrainEngineWidget::shapeWidget() const
{
    return m_shapeWidget.data();
}

void TerrainEngineWidget::execDefaultShapeFileItemAction(shp::SHPListItem* item)
{
    shp::SHPListView* listView = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
    if (!item || !listView)
        return;
    for (const ContextMenuEntry& entry : listView->itemActions(item)) {
        if (!entry.isDefault)
            continue;
        // The first default action is the one; a record without receiver
        // or member does nothing.
        if (!entry.receiver || entry.member.empty())
            return;
        std::string member = entry.member;
        if (member[0] == '1' || member[0] == '2')
            member.erase(0, 1);
        else
            logging::warning(10) << "default item action: method " << member << " must be SLOT or SIGNAL";
        QByteArray name = QMetaObject::normalizedSignature(member.c_str());
        if (name.endsWith("()"))
            name.chop(2);
        else
            logging::warning(10) << "default item action: method " << name.constData() << " has wrong signature";
        if (!QMetaObject::invokeMethod(entry.receiver, name.constData()))
            logging::error() << "default item action: metacall of method " << name.constData() << " failed";
        return;
    }
    flyToShapeItem(item);
}
