#pragma once
// The dialog "Überflutungsmodell" over the 3-D view, in its narrow form (see
// PointAnalysisDialog); it tells the view when the analysis changed what
// the view shows.

#include "terrain/analysis/PointAnalysisDialog.h"

class FloodingModelDialog : public PointAnalysisDialog {
    Q_OBJECT
public:
    explicit FloodingModelDialog(QWidget* parent)
        : PointAnalysisDialog(parent, QStringLiteral("flooding"), tr("Überflutungsmodell"))
    {
    }

Q_SIGNALS:
    // The analysis changed what the view shows.
    void needsUpdate();
};
