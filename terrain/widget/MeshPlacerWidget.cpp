/*
 * Lets the user place model files on the terrain and move, rotate or scale them. The view's cursor
 * reports are stored and give the next added model its position; selecting a list entry hands its
 * mesh to the tools, and a tool's change comes back as needsUpdate, which a connected view answers
 * with a redraw. The tools must be created before the user interface, because the buttons take
 * their pointers. The registry can drop a tool early, so the pointers kept here may turn null.
 */
#include "terrain/widget/MeshPlacerWidget.h"

#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "foundation/Log.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/tools/PlaceableMeshTool.h"
#include "terrain/base/tools/ToolRegistry.h"

#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QVBoxLayout>

#include <exception>

MeshPlacerWidget::MeshPlacerWidget(QWidget* parent)
    : QWidget(parent)
{
    createTools();
    setupUi();
}

MeshPlacerWidget::~MeshPlacerWidget()
{
    // The models leave the process-wide stage with their placer.
    freeGLResources();
    // The active tool ends before its registry entry goes.
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    for (tools::PlaceableMeshTool* tool : m_meshTools)
        if (tool && registry.activeTool == tool)
            registry.deactivate();
    // A removal reported through toolRemoved makes onToolRemoved write null into m_meshTools, so
    // the loop walks a copy that stays unchanged.
    const std::vector<tools::PlaceableMeshTool*> registered = m_meshTools;
    for (tools::PlaceableMeshTool* tool : registered)
        if (tool)
            registry.remove(tool);
    // Disconnected last, so that the removals above still clear the own pointers and later ones no
    // longer reach a destroyed placer.
    registry.toolRemoved.disconnect(this, &MeshPlacerWidget::onToolRemoved);
}

void MeshPlacerWidget::createTools()
{
    const tools::PlaceableMeshTool::ChangeFunction changed = [this] { Q_EMIT needsUpdate(); };
    m_moveTool = new tools::MovePlaceableMeshTool(changed);
    m_rotateTool = new tools::RotatePlaceableMeshTool(changed);
    m_scaleTool = new tools::ScalePlaceableMeshTool(changed);
    m_meshTools = { m_moveTool, m_rotateTool, m_scaleTool };
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    for (tools::PlaceableMeshTool*& tool : m_meshTools)
        if (!registry.add(tool)) {
            // Another placer's tools hold the names; this one goes without.
            logging::warning(logging::Important) << "MeshPlacerWidget: the tool '" << tool->name() << "' is registered already";
            // A refused tool still belongs to the placer, so it is deleted here, after its name is
            // logged and its typed pointer cleared.
            forgetTool(tool);
            delete tool;
            tool = nullptr;
        }
    // The engine widget empties the registry when it goes: forget what it deletes.
    registry.toolRemoved.connect(this, &MeshPlacerWidget::onToolRemoved);
}

// Only addresses are compared, so the tool is not dereferenced and one from elsewhere matches
// nothing. Both the vector entry and the typed pointer have to go, since each is used later.
void MeshPlacerWidget::onToolRemoved(tools::ToolRegistry*, tools::Tool* tool)
{
    for (tools::PlaceableMeshTool*& own : m_meshTools)
        if (own == tool)
            own = nullptr;
    forgetTool(tool);
}

void MeshPlacerWidget::forgetTool(const tools::Tool* tool)
{
    if (tool == m_moveTool)
        m_moveTool = nullptr;
    if (tool == m_rotateTool)
        m_rotateTool = nullptr;
    if (tool == m_scaleTool)
        m_scaleTool = nullptr;
}

void MeshPlacerWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    ItemManagerConfig config;
    config.checkable = false;
    config.placement = 2;
    config.addButton(tr("+ Modell"), false, this, &MeshPlacerWidget::addModel);
    config.addButton(tr("- Modell"), true, this, &MeshPlacerWidget::removeModel);
    config.addSpacing(20);
    config.addButton(tr("Hinfliegen"), true, this, &MeshPlacerWidget::flyToSelected);
    config.addSpacing(20);
    config.addToolButton(tr("Bewegen"), true, m_moveTool);
    config.addToolButton(tr("Rotieren"), true, m_rotateTool);
    config.addToolButton(tr("Skalieren"), true, m_scaleTool);
    config.addStretch(1);

    // Created without a parent; addWidget makes it a child of this widget, which then owns it.
    m_itemManager = new ItemManagerWidget<PlaceableMesh>;
    m_itemManager->init(config);
    layout->addWidget(m_itemManager);
    connect(m_itemManager, &AbstractItemManagerWidget::itemSelectionChanged, this, &MeshPlacerWidget::meshSelected);
}

void MeshPlacerWidget::connectToView(QWidget* engineWidget)
{
    if (!engineWidget)
        return;
    if (auto* requests = dynamic_cast<ViewRequests*>(engineWidget)) {
        // The view is the context object of both lambdas: Qt drops the connections when it is
        // destroyed, so the captured pointer is not used after that. A second call for the same
        // view would connect everything twice.
        connect(this, &MeshPlacerWidget::needsUpdate, engineWidget, [requests] { requests->redraw(); });
        connect(this, &MeshPlacerWidget::flyToRequested, engineWidget,
            [requests](const GeodCoordd& coordinates) { requests->flyToCoordinates(coordinates); });
    }
    if (auto* view = qobject_cast<EngineView*>(engineWidget)) {
        connect(view, &EngineView::coordinateCursorMove, this, &MeshPlacerWidget::handleCursorPosition);
        connect(view, &EngineView::closing, this, &MeshPlacerWidget::freeGLResources);
    }
}

void MeshPlacerWidget::handleCursorPosition(GeodCoordd position, double height)
{
    m_cursorPosition = position;
    m_cursorHeight = height;
}

QString MeshPlacerWidget::modelFileFilter()
{
    // The formats the mesh readers take, as they name them: the usual
    // model formats first, then every one (the billboard pictures too).
    SimpleMesh::registerReaders();
    QStringList all;
    // For example, "OBJ; ply" is lowered and split at the semicolon and at the space; the empty
    // piece between them is dropped, leaving *.obj and *.ply. An extension that several readers
    // name is listed once.
    for (SimpleMeshReader* reader : SimpleMesh::readers())
        for (const QString& extension :
            QString::fromStdString(reader->extensions()).toLower().split(QRegularExpression(QStringLiteral("[;, ]")), Qt::SkipEmptyParts))
            if (!all.contains(QStringLiteral("*.") + extension))
                all << QStringLiteral("*.") + extension;
    QStringList usual;
    for (const char* extension : { "mesh", "3ds", "flt", "obj", "ply", "stl", "gltf", "glb", "dae" })
        if (all.contains(QStringLiteral("*.") + QLatin1String(extension)))
            usual << QStringLiteral("*.") + QLatin1String(extension);
    return tr("Modelle (%1)").arg(usual.join(QLatin1Char(' '))) + QStringLiteral(";;")
        + tr("Alle lesbaren Formate (%1)").arg(all.join(QLatin1Char(' '))) + QStringLiteral(";;")
        + tr("Alle Dateien (*.*)");
}

void MeshPlacerWidget::addModel()
{
    const QString path = chooseFile(FileDialogKind::Open, this, tr("Modell auswählen"), modelFileFilter());
    if (path.isEmpty())
        return;

    // Declared outside the try block because the handler needs it to find out whether the model
    // was listed.
    std::shared_ptr<PlaceableMesh> mesh;
    try {
        mesh = std::make_shared<PlaceableMesh>(m_cursorPosition, m_cursorHeight, 1);
        // The file system's own encoding of the name, so that any name opens.
        mesh->load(QFile::encodeName(path).toStdString());
        // Reached only after a successful load, so an unreadable file never shows up in the list.
        const int id = m_itemManager->addItem(mesh, mesh->name());
        // The change of selection runs meshSelected, which gives the tools the new mesh before the
        // move tool is activated below.
        m_itemManager->list()->setCurrentItem(m_itemManager->itemById(id));
        PlaceableMeshRenderStage::instance().add(mesh);
        Q_EMIT needsUpdate();
        if (m_moveTool)
            m_moveTool->activateSelf();
    } catch (const std::exception& e) {
        logging::warning(logging::Important) << "MeshPlacerWidget: " << e.what();
        // Listed already: out of the list, the map and the stage again, so
        // that the three agree.
        const int id = m_itemManager->findId(mesh);
        // A negative id means that the failure came before the model was listed, so there is
        // nothing to undo.
        if (id >= 0) {
            PlaceableMeshRenderStage::instance().remove(mesh);
            m_itemManager->removeItemById(id);
            m_itemManager->eraseId(id);
            Q_EMIT needsUpdate();
        }
        QMessageBox box(QMessageBox::Information, tr("Meldung:"), tr("Das Modell konnte nicht geöffnet werden."),
            QMessageBox::Ok, this);
        // Which file, and why (the reader's reason, where it gave one).
        const std::string& why = SimpleMeshReader::lastFailure();
        box.setInformativeText(QString::fromStdString(why.empty() ? std::string(e.what()) : why));
        runDialog(box);
    }
}

void MeshPlacerWidget::removeModel()
{
    if (!m_itemManager->hasSelection())
        return;
    // The shared pointer is held here so that the mesh can still be named to the stage once the
    // list and the map have let go of it.
    const std::shared_ptr<PlaceableMesh> mesh = m_itemManager->selectedItem();
    const int id = m_itemManager->getId(mesh);
    m_itemManager->removeItemById(id);
    m_itemManager->eraseId(id);
    PlaceableMeshRenderStage::instance().remove(mesh);
    Q_EMIT needsUpdate();
}

void MeshPlacerWidget::flyToSelected()
{
    if (!m_itemManager->hasSelection())
        return;
    Q_EMIT flyToRequested(m_itemManager->selectedItem()->getPosition());
}

// With no entry or several selected, or an id that the map does not hold, mesh stays null and the
// tools are given null, so that they let go of the model selected before.
void MeshPlacerWidget::meshSelected()
{
    std::shared_ptr<PlaceableMesh> mesh;
    const QList<QListWidgetItem*> selected = m_itemManager->selectedItems();
    if (selected.size() == 1 && m_itemManager->hasId(AbstractItemManagerWidget::itemId(selected.front())))
        mesh = m_itemManager->getItem(AbstractItemManagerWidget::itemId(selected.front()));
    for (tools::PlaceableMeshTool* tool : m_meshTools)
        if (tool)
            tool->setMesh(mesh);
}

// Runs on the view's closing and again from the destructor; the second run finds nothing left
// unless models were added in between. Unlike removeModel, it emits no needsUpdate.
void MeshPlacerWidget::freeGLResources()
{
    for (const std::shared_ptr<PlaceableMesh>& mesh : m_itemManager->allItems()) {
        PlaceableMeshRenderStage::instance().remove(mesh);
        const int id = m_itemManager->getId(mesh);
        m_itemManager->removeItemById(id);
        m_itemManager->eraseId(id);
    }
}
