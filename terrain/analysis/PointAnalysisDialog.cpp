/*
 * Shared base of the dialogs that analyse a point picked in the 3-D view. A click is recorded and
 * then handed to the virtual takeClick, and a new height query is stored before the virtual
 * updateTerrainHeight receives it; both hooks do nothing here. The position tests and note helpers
 * are static and use no dialog state, so a dialog that does not derive from this class can call
 * them as well.
 */
#include "terrain/analysis/PointAnalysisDialog.h"

#include "engine/heights/HeightQuery.h"
#include "terrain/base/CoordinateWidget.h"

#include <QLabel>

#include <cmath>

PointAnalysisDialog::PointAnalysisDialog(QWidget* parent, const QString& name, const QString& title)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(title);
}

void PointAnalysisDialog::setHeightQuery(HeightQuery* heights)
{
    m_heights = heights;
    updateTerrainHeight(heights);
}

void PointAnalysisDialog::updateTerrainHeight(HeightQuery*) { }

bool PointAnalysisDialog::onTerrain(const HeightQuery* heights, const GeodCoordd& position)
{
    // The null test has to stand first, because levelCount is called through the pointer.
    if (!heights || heights->levelCount() == 0)
        return true;
    // Covered, and with a terrain height the cursor line would give (not
    // no-data): an analysis never works from a height that is not known.
    return heights->covers(GeodCoordf(float(position.lat), float(position.lon)))
        && std::isfinite(heights->getHeight(float(position.lat), float(position.lon)));
}

bool PointAnalysisDialog::holdsPosition(const CoordinateWidget* widget)
{
    // A new widget stands at the earth's centre.
    return widget->cartesianPosition().length() > 1.0;
}

QLabel* PointAnalysisDialog::makeNote(QWidget* parent)
{
    auto* note = new QLabel(parent);
    note->setObjectName(QStringLiteral("refusalNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #b00000;"));
    note->hide();
    return note;
}

void PointAnalysisDialog::showRefusal(QLabel* note)
{
    note->setText(tr("Die Geländehöhe des Punktes ist nicht bekannt (außerhalb des Geländes oder ohne "
                     "Höhendaten); der Punkt wurde nicht übernommen, die bisherige Analyse bleibt."));
    note->show();
}

void PointAnalysisDialog::clickedCoordinate(GeodCoordd coordinate)
{
    // Recorded before takeClick runs, so an override that reads clickedPoint or clickedCount
    // already finds this click.
    m_clicked = coordinate;
    ++m_clicks;
    takeClick(coordinate);
}

void PointAnalysisDialog::takeClick(const GeodCoordd&) { }
