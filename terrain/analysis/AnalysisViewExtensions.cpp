#include "terrain/analysis/AnalysisViewExtensions.h"

#include "terrain/analysis/FloodingModelDialog.h"
#include "terrain/analysis/FollowPathPlayerWidget.h"
#include "terrain/analysis/HeightProfileWidget.h"
#include "terrain/analysis/SightingAnalysisDialog.h"
#include "terrain/analysis/ViewLineDialog.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/base/SwitchedConnection.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/HeightProfileModel.h"
#include "terrain/widget/ViewExtensions.h"

#include "shapelib/SHPWidget.h"

#include <QVariant>

#include <functional>

namespace {

// Set on a dialog once the user gave one of its points; and while the
// dialog's points are put at the view's centre.
const char* const kPointChosen = "velmarokPointChosen";
const char* const kStarting = "velmarokStartingAtCentre";

// Until the user gives a point, the dialog's points stand on the ground in
// the middle of the view whenever it is shown: a new analysis starts where
// the user looks.
void startAtViewCentre(EngineView& view, QDialog* dialog)
{
    if (dialog->property(kPointChosen).toBool())
        return;
    GeodCoordd centre;
    if (!view.viewCentre(centre))
        return;
    dialog->setProperty(kStarting, true);
    for (CoordinateWidget* point : dialog->findChildren<CoordinateWidget*>())
        point->setPosition(centre);
    dialog->setProperty(kStarting, false);
}

// The view learns when a point of the dialog waits for a click ("Setzen"
// pressed): the click then gives that point only.
void joinPointRequests(EngineView& view, QDialog* dialog)
{
    EngineView* self = &view;
    for (CoordinateWidget* point : dialog->findChildren<CoordinateWidget*>()) {
        QObject::connect(point, &CoordinateWidget::setPositionActivated, self,
            [self, point] { self->setPointRequest(point, true); });
        QObject::connect(point, &CoordinateWidget::setPositionDeactivated, self,
            [self, point] { self->setPointRequest(point, false); });
        QObject::connect(point, &CoordinateWidget::valueChanged, dialog, [dialog] {
            if (!dialog->property(kStarting).toBool())
                dialog->setProperty(kPointChosen, true);
        });
    }
}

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
        joinPointRequests(view, dialog);
    }
    dialog->setHeightQuery(heights);
    startAtViewCentre(view, dialog);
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
            // A closed dialog waits for no point.
            QObject::connect(self, &EngineView::coordinateClicked, dialog, [dialog](GeodCoordd coordinate, double) {
                if (dialog->isVisible())
                    dialog->clickedCoordinate(coordinate);
            });
        });
        break;
    case AnalysisDialogKind::Sighting:
        showAnalysisDialog<SightingAnalysisDialog>(view, view.heightQuery(), [self](SightingAnalysisDialog* dialog) {
            QObject::connect(self, &EngineView::coordinateClicked, dialog, [dialog](GeodCoordd coordinate, double height) {
                if (dialog->isVisible())
                    dialog->clickedCoordinate(coordinate, height);
            });
            QObject::connect(
                dialog, &SightingAnalysisDialog::modelChanged, self, &EngineView::changeSightAnalysisSettings);
        })->setTintAvailable(view.boxMapWatcher() != nullptr);
        break;
    case AnalysisDialogKind::ViewLine:
        showAnalysisDialog<ViewLineDialog>(view, view.heightQuery(), [self](ViewLineDialog* dialog) {
            QObject::connect(self, &EngineView::coordinateClicked, dialog, [dialog](GeodCoordd coordinate, double) {
                if (dialog->isVisible())
                    dialog->clickedCoordinate(coordinate);
            });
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
