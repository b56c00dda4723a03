/*
 * Lays out a small modal form and turns the choice made in it into the two values a new layer
 * needs. The constructor only builds the widgets; getValues runs the form and reads the geometry
 * box afterwards. Both outputs are filled whatever the result code is, so a caller has to test the
 * code before using them.
 */
#include "shapelib/SHPShapefileDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <ogr_spatialref.h>

namespace shp {

SHPShapefileDialog::SHPShapefileDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Create Shapefile"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Even rows and columns are empty 10-pixel gaps; the widgets sit in the odd ones.
    for (int row : { 0, 2, 4, 6 })
        grid->setRowMinimumHeight(row, 10);
    for (int column : { 0, 2, 4 })
        grid->setColumnMinimumWidth(column, 10);
    grid->addWidget(new QLabel(tr("Geometry Type: "), this), 1, 1);
    grid->addWidget(new QLabel(tr("Datum: "), this), 1, 3);
    m_geometry = new QComboBox(this);
    m_geometry->addItem(tr("Linestring"));
    m_datum = new QComboBox(this);
    m_datum->addItem(tr("WGS84"));
    grid->addWidget(m_geometry, 3, 1);
    grid->addWidget(m_datum, 3, 3);
    m_ok = new QPushButton(tr("Ok"), this);
    grid->addWidget(m_ok, 5, 1, 1, 3);
    connect(m_ok, &QPushButton::pressed, this, &QDialog::accept);
}

int SHPShapefileDialog::getValues(
    unsigned& geometryType, OGRSpatialReference& reference, const std::function<int(QDialog&)>& run)
{
    const int result = run ? run(*this) : exec();
    geometryType = m_geometry->currentText() == tr("Linestring") ? 2u : 0u;
    reference.SetWellKnownGeogCS("WGS84");
    // Keeps x as longitude and y as latitude, where GDAL 3 would otherwise follow the authority's
    // latitude-first order.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return result;
}

} // namespace shp
