// The main window while the scene's second half loads: the layer tree, the
// place search and the menu entries that need the layers, tools or user
// objects wait, shown as loading, until the scene set-up has loaded them.
#include "terrain/ui/MainWidget.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>

namespace {

// The entries whose slots need the tools, the layer tree or the user
// objects: measuring and the analyses (tools), Pack&Go (the user's layers),
// the developer menu's loading of shapefiles and data (the tree and the
// user objects).
const char* const kHeldActions[] = { "actionMeasure", "actionFlood", "actionViewLine", "actionSightAnalysis",
    "actionPackImport", "actionPackExport", "actionLoadShapefile", "actionImportData" };

QString loadingText()
{
    return QCoreApplication::translate("MainWidget", "Wird geladen...");
}

} // namespace

void MainWidget::setSceneLoading(bool loading)
{
    if (loading == m_sceneLoading)
        return;
    m_sceneLoading = loading;
    if (loading) {
        // Only what is usable now is held (and given back): an entry that
        // its view lacks stays disabled after the loading too.
        for (const char* name : kHeldActions) {
            QAction* entry = action(name);
            if (!entry || !entry->isEnabled())
                continue;
            entry->setEnabled(false);
            entry->setToolTip(loadingText());
            entry->setStatusTip(loadingText());
            m_heldActions.emplace_back(entry);
        }
        shp::SHPListView* tree = m_shapeWidget ? m_shapeWidget->listView() : nullptr;
        for (QWidget* panel : { static_cast<QWidget*>(tree), m_searchPage }) {
            if (panel && panel->isEnabled()) {
                panel->setEnabled(false);
                m_heldPanels.emplace_back(panel);
            }
        }
        if (tree) {
            auto* hint = new QLabel(loadingText(), tree->viewport());
            hint->setObjectName(QStringLiteral("sceneLoadingHint"));
            hint->setAlignment(Qt::AlignCenter);
            hint->setWordWrap(true);
            auto* layout = new QVBoxLayout(tree->viewport());
            layout->addWidget(hint);
            hint->show();
            m_loadingHint = hint;
        }
        return;
    }
    for (const QPointer<QAction>& entry : m_heldActions) {
        if (!entry)
            continue;
        entry->setEnabled(true);
        entry->setToolTip(QString());
        entry->setStatusTip(QString());
    }
    m_heldActions.clear();
    for (const QPointer<QWidget>& panel : m_heldPanels)
        if (panel)
            panel->setEnabled(true);
    m_heldPanels.clear();
    if (m_loadingHint) {
        QWidget* viewport = m_loadingHint->parentWidget();
        delete m_loadingHint;
        if (viewport)
            delete viewport->layout();
    }
}
