#pragma once
// The dialog "Punktbezogene Sichtbarkeitsanalyse" over the 3-D view. A narrow form: the dialog knows
// the heights of the terrain it analyses (the engine widget's height
// query, handed in before it is shown); the analysis itself comes with the
// full dialog.
//
// GUI thread only.

#include <QDialog>

class HeightQuery;

class ViewLineDialog : public QDialog {
    Q_OBJECT
public:
    explicit ViewLineDialog(QWidget* parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("viewLine"));
        setWindowTitle(tr("Punktbezogene Sichtbarkeitsanalyse"));
    }
    // Not owned; null: no heights.
    void setHeightQuery(HeightQuery* heights) { m_heights = heights; }
    HeightQuery* heightQuery() const { return m_heights; }

private:
    HeightQuery* m_heights = nullptr;
};
