#pragma once
// The dialog "Punktbezogene Sichtbarkeitsanalyse" over the 3-D view, in its
// narrow form (see PointAnalysisDialog).

#include "terrain/analysis/PointAnalysisDialog.h"

class ViewLineDialog : public PointAnalysisDialog {
    Q_OBJECT
public:
    explicit ViewLineDialog(QWidget* parent)
        : PointAnalysisDialog(parent, QStringLiteral("viewLine"), tr("Punktbezogene Sichtbarkeitsanalyse"))
    {
    }
};
