/*
 * Scans the objects of the renderer's shapefiles for page and icon references that lead to no file
 * and for names with line breaks, and shows the findings. The scan is a free function returning
 * plain records of copied strings; the widget sees nothing but those records, so it has to be
 * filled again after the layers change. Filling writes one table row per record and gathers the
 * problem texts in a set, from which the compact list is built.
 */
#include "terrain/ui/ShapeVerificationWidget.h"

#include "terrain/ui/SHPAbstractHtmlWidget.h"

#include "foundation/Environment.h"
#include "foundation/FolderRegistry.h"
#include "foundation/ImageLoader.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <gdal_priv.h>

#include <set>

namespace {

bool isWebAddress(const std::string& page)
{
    const QString scheme = QUrl(QString::fromStdString(page)).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("javascript");
}

std::string shapefileName(const shp::SHPShapefile& file)
{
    const GDALDataset* source = file.dataSource();
    // A file without a data source or description gets an empty name; its objects are still
    // checked.
    if (!source || !source->GetDescription())
        return std::string();
    // A description such as "data/roads.shp" is cut to "roads.shp".
    return QFileInfo(QString::fromUtf8(source->GetDescription())).fileName().toStdString();
}

bool hasLineBreak(const std::wstring& text)
{
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

} // namespace

bool htmlPageFound(const std::string& page)
{
    return isWebAddress(page) || !shp::resolveHtmlPagePath(page).empty();
}

std::vector<ShapeVerificationRecord> collectShapeVerificationRecords(const shp::SHPShapefileRenderer& renderer)
{
    std::vector<ShapeVerificationRecord> records;
    for (std::size_t i = 0; i < renderer.shapefileCount(); ++i) {
        const shp::SHPShapefile* file = renderer.shapefileAt(i);
        if (!file)
            continue;
        const std::string fileName = shapefileName(*file);
        for (const shp::SHPObject* object : file->orderedObjects()) {
            const shp::SHPObjectDataPort* port = object ? object->dataPort() : nullptr;
            if (!port)
                continue;
            const std::wstring name = port->getName();
            const std::string html = port->getHtml(0, nullptr);
            const std::string alternative = port->getHtml(1, nullptr);
            const std::string icon = port->getIcon();
            // An empty reference means the object names no page, which is not a fault; the same
            // holds for the alternative page and the icon.
            const bool htmlMissing = !html.empty() && !htmlPageFound(html);
            const bool alternativeMissing = !alternative.empty() && !htmlPageFound(alternative);
            const bool iconMissing = !icon.empty() && ImageLoader::locateImage(icon).empty();
            if (!htmlMissing && !alternativeMissing && !iconMissing && !hasLineBreak(name))
                continue;
            ShapeVerificationRecord record;
            record.shapefile = fileName;
            record.name = name;
            // The position in this list selects the table column, so three entries are written
            // even when some are empty. A missing icon "a.png" alone gives { "", "", "a.png" },
            // and a record made for a line break alone holds three empty texts.
            record.problems = { htmlMissing ? html : std::string(), alternativeMissing ? alternative : std::string(),
                iconMissing ? icon : std::string() };
            records.push_back(std::move(record));
        }
    }
    return records;
}

ShapeVerificationWidget::ShapeVerificationWidget(QWidget* parent)
    : QWidget(parent)
    , TranslatableWidget(this)
{
    setObjectName(QStringLiteral("shapeVerification"));
    auto* layout = new QVBoxLayout(this);
    m_overview = new QLabel(this);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("verificationTable"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_compact = new QLabel(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("verificationCompactList"));
    layout->addWidget(m_overview);
    layout->addSpacing(10);
    layout->addWidget(m_table);
    layout->addSpacing(50);
    layout->addWidget(m_compact);
    layout->addSpacing(10);
    layout->addWidget(m_list);
    retranslate();
}

ShapeVerificationWidget::~ShapeVerificationWidget() = default;

void ShapeVerificationWidget::retranslate()
{
    m_overview->setText(tr("Übersicht:"));
    m_compact->setText(tr("Kompakt:"));
    // During construction the table has no columns yet, so the labels wait until fillTable has set
    // five.
    if (m_table->columnCount() == 5)
        m_table->setHorizontalHeaderLabels(
            { tr("Name"), tr("HTML"), tr("Alternative HTML"), tr("Icon"), tr("Shapefile") });
}

void ShapeVerificationWidget::fillTable(const std::vector<ShapeVerificationRecord>& records)
{
    m_table->clear();
    m_table->setColumnCount(5);
    m_table->setRowCount(int(records.size()));
    // QTableWidget::clear removed the header items as well, so the labels must be set again, and
    // after setColumnCount, because retranslate tests for the five columns.
    retranslate();
    // The set drops duplicates and sorts: a page missing for three objects fills three table cells
    // but gives one list entry.
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ShapeVerificationRecord& record = records[i];
        const int row = int(i);
        m_table->setItem(row, 0, new QTableWidgetItem(QString::fromStdWString(record.name)));
        for (int column = 0; column < 3; ++column) {
            // A record built elsewhere may hold fewer than three problems; the absent ones show as
            // empty cells.
            const std::string problem
                = std::size_t(column) < record.problems.size() ? record.problems[std::size_t(column)] : std::string();
            m_table->setItem(row, column + 1, new QTableWidgetItem(QString::fromStdString(problem)));
            distinct.insert(problem);
        }
        m_table->setItem(row, 4, new QTableWidgetItem(QString::fromStdString(record.shapefile)));
    }
    m_table->resizeColumnsToContents();
    m_list->clear();
    for (const std::string& problem : distinct)
        m_list->addItem(QString::fromStdString(problem));
}
