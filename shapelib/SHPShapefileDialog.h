#pragma once
// The modal dialog that asks for the geometry type and the datum of a new
// shapefile: one geometry type ("Linestring") and one datum ("WGS84") for
// now, and an "Ok" button.
//
//   shp::SHPShapefileDialog dialog;
//   unsigned type = 0;
//   OGRSpatialReference reference;
//   const int result = dialog.getValues(type, reference);   // runs it
//
// GUI thread only.

#include <QDialog>

#include <functional>

class OGRSpatialReference;
class QComboBox;
class QPushButton;

namespace shp {

class SHPShapefileDialog : public QDialog {
    Q_OBJECT
public:
    explicit SHPShapefileDialog(QWidget* parent = nullptr);

    // Runs the dialog through run (exec when empty); then the geometry type
    // (2, a line string, for "Linestring", else 0) and the WGS84 geographic
    // reference. The dialog's result code.
    int getValues(unsigned& geometryType, OGRSpatialReference& reference,
        const std::function<int(QDialog&)>& run = nullptr);

    QComboBox* geometryBox() const { return m_geometry; }
    QComboBox* datumBox() const { return m_datum; }
    QPushButton* okButton() const { return m_ok; }

private:
    QComboBox* m_geometry;
    QComboBox* m_datum;
    QPushButton* m_ok;
};

} // namespace shp
