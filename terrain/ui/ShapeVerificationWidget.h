#pragma once
// The check of the loaded vector layers for faults a scene maker fixes: an
// object whose HTML page, alternative HTML page or icon cannot be found, or
// whose name holds a line break. The page lists one row per faulty object
// ("Übersicht:") and, below, every distinct problem text once ("Kompakt:"),
// so that each missing file is named once however many objects use it.
//
//   auto* check = new ShapeVerificationWidget(tabs);
//   check->fillTable(collectShapeVerificationRecords(*renderer));
//   tabs->addTab(check, QCoreApplication::translate("DidedezEzavazApplication", "Shapefile Überprüfung"));
//
// GUI thread only.

#include "terrain/ui/TranslatableWidget.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QTableWidget;

namespace shp {
class SHPShapefileRenderer;
}

struct ShapeVerificationRecord {
    // The file name (without folder) of the object's shapefile.
    std::string shapefile;
    // The object's NAME.
    std::wstring name;
    // The HTML page, the alternative HTML page and the icon that cannot be
    // found, in this order; each empty when there is no such fault.
    std::vector<std::string> problems;
};

// One record per object with a fault, over every shapefile of the renderer
// in order and every object of it in id order. A page counts as missing
// when it is named and htmlPageFound fails; an icon when it is named and
// ImageLoader::locateImage finds no file.
std::vector<ShapeVerificationRecord> collectShapeVerificationRecords(const shp::SHPShapefileRenderer& renderer);

// A page name counts as found where the HTML views find it
// (resolveHtmlPagePath); http, https and javascript addresses are not files
// and count as found.
bool htmlPageFound(const std::string& page);

class ShapeVerificationWidget : public QWidget, public TranslatableWidget {
    Q_OBJECT
public:
    explicit ShapeVerificationWidget(QWidget* parent = nullptr);
    ~ShapeVerificationWidget() override;

    // Replaces the table and the compact list with the records.
    void fillTable(const std::vector<ShapeVerificationRecord>& records);

    QTableWidget* table() const { return m_table; }
    QListWidget* compactList() const { return m_list; }

    void retranslate() override;

private:
    QLabel* m_overview = nullptr;
    QLabel* m_compact = nullptr;
    QTableWidget* m_table = nullptr;
    QListWidget* m_list = nullptr;
};
