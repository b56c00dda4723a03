#include "terrain/analysis/AnalysisViewExtensions.h"

#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/SwitchedConnection.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/ViewExtensions.h"

#include "shapelib/SHPWidget.h"

#include <functional>

namespace {

// The view's one dialog of the kind (made on first use, a child of the
// view, joined to it by `made`), given the heights and shown.
template <class Dialog>
Dialog* showAnalysisDialog(EngineView& view, HeightQuery* heights, const std::function<void(Dialog*)>& made = nullptr)
{
    auto* dialog = view.findChild<Dialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog) {
        dialog = new Dialog(&view);
        if (made)
            made(dialog);
    }
    dialog->setHeightQuery(heights);
    dialog->show();
    return dialog;
}

void showDialog(EngineView& view, AnalysisDialogKind kind)
{
    EngineView* self = &view;
    switch (kind) {
    case AnalysisDialogKind::Flooding:
        showAnalysisDialog<FloodingModelDialog>(view, view.heightQuery(), [self](FloodingModelDialog* dialog) {
            QObject::connect(dialog, &FloodingModelDialog::needsUpdate, self, qOverload<>(&QWidget::update));
            QObject::connect(self, &EngineView::coordinateClicked, dialog,
                [dialog](GeodCoordd coordinate, double) { dialog->clickedCoordinate(coordinate); });
        });
        break;
    case AnalysisDialogKind::Sighting:
        showAnalysisDialog<SightingAnalysisDialog>(view, view.heightQuery(), [self](SightingAnalysisDialog* dialog) {
            QObject::connect(self, &EngineView::coordinateClicked, dialog, &SightingAnalysisDialog::clickedCoordinate);
            QObject::connect(
                dialog, &SightingAnalysisDialog::modelChanged, self, &EngineView::changeSightAnalysisSettings);
        })->setTintAvailable(view.boxMapWatcher() != nullptr);
        break;
    case AnalysisDialogKind::ViewLine:
        showAnalysisDialog<ViewLineDialog>(view, view.heightQuery(), [self](ViewLineDialog* dialog) {
            QObject::connect(self, &EngineView::coordinateClicked, dialog,
                [dialog](GeodCoordd coordinate, double) { dialog->clickedCoordinate(coordinate); });
        });
        break;
    }
}

void linkShapePanels(EngineView& view, shp::SHPWidget* panel, bool on)
{
    if (!panel)
        return;
    auto* player = qobject_cast<FollowPathPlayerWidget*>(panel->followPathPlayer());
    switchConnection(on, player, &FollowPathPlayerWidget::setPOIat, &view, &EngineView::setPOI);
    // The player's flights start in the view.
    if (player && (on || player->view() == &view))
        player->setView(on ? &view : nullptr);
    auto* profile = qobject_cast<HeightProfileWidget*>(panel->heightProfilePanel());
    switchConnection(on, profile, &HeightProfileWidget::autoHidden, &view, &EngineView::heightProfileAutoHidden);
    // The panel draws the view's profile and puts the view's waypoint at
    // the position chosen in it.
    switchConnection(on, profile, &HeightProfileWidget::setPOI, &view, &EngineView::setPOI);
    if (profile) {
        if (on)
            profile->setModel(&view.heightProfileModel());
        else if (profile->model() && profile->model()->parent() == &view)
            profile->setModel(nullptr);
    }
}

} // namespace

void installAnalysisViewExtensions()
{
    ViewExtensions& extensions = viewExtensions();
    extensions.showAnalysisDialog = showDialog;
    extensions.linkShapePanels = linkShapePanels;
}
