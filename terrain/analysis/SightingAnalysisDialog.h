#pragma once
// The dialog "Flächenhafte Sichtbarkeitsanalyse" over the 3-D view. A narrow form: the dialog knows
// the heights of the terrain it analyses (the engine widget's height
// query, handed in before it is shown), takes the observer point the user
// clicks in the view and reports its settings with modelChanged; the
// controls come with the full dialog.
//
// GUI thread only.

#include "terrain/widget/SightAnalysisModel.h"

#include <QDialog>

class HeightQuery;

class SightingAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    explicit SightingAnalysisDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("sightAnalysis"));
        setWindowTitle(tr("Flächenhafte Sichtbarkeitsanalyse"));
    }
    // Not owned; null: no heights.
    void setHeightQuery(HeightQuery* heights) { m_heights = heights; }
    HeightQuery* heightQuery() const { return m_heights; }

    const SightAnalysisModel& model() const { return m_model; }
    // The settings change: stored and reported.
    void setModel(const SightAnalysisModel& model)
    {
        m_model = model;
        Q_EMIT modelChanged(m_model);
    }

public Q_SLOTS:
    // A point clicked in the view becomes the observer's (height: the
    // terrain's there); reported.
    void clickedCoordinate(GeodCoordd coordinate, double height)
    {
        m_model.position = coordinate;
        m_model.height = height;
        Q_EMIT modelChanged(m_model);
    }

Q_SIGNALS:
    void modelChanged(SightAnalysisModel model);

private:
    HeightQuery* m_heights = nullptr;
    SightAnalysisModel m_model;
};
