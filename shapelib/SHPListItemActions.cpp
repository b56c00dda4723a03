/*
 * Builds the context menu for an item of the shape list and carries out the chosen command on the
 * file, group or object behind it. The menu step remembers the item as the target, because the
 * shared actions carry no item of their own; a triggered action looks that target up in the tree
 * again before it is dispatched. The value commands come in two halves: one asks in a dialog, the
 * other checks and writes the value to a whole file or to the objects gathered below the item.
 * Grouping and thresholding pass field names and limits to the view, which refills the file's
 * item. Saving writes a copy, reads it back, puts it in place of the file and reopens it, so the
 * tree items have to be rebuilt afterwards.
 */
#include "shapelib/SHPListItemActions.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileOperations.h"
#include "shapelib/ShapeKeys.h"

#include <QAction>
#include <QColorDialog>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <map>
#include <set>

namespace shp {

namespace {

// The editing switch lives in the program's configuration of the user
// objects; the tree reads the same key.

// Every object at or below the item (objects of a group without items
// included); a shapefile item stands for all of its file's objects.
void collectObjects(const QTreeWidgetItem* item, std::vector<SHPObject*>& out)
{
    // A null item gathers nothing, so a caller may pass on the result of a failed cast.
    if (!item)
        return;
    if (const auto* fileItem = dynamic_cast<const SHPShapefileItem*>(item)) {
        if (SHPShapefile* file = fileItem->shapefile())
            out.insert(out.end(), file->orderedObjects().begin(), file->orderedObjects().end());
        // Going on to the children would add the same objects again, since the file's list already
        // covers them.
        return;
    }
    if (const auto* objectItem = dynamic_cast<const SHPObjectItem*>(item))
        if (objectItem->object())
            out.push_back(objectItem->object());
    // Duplicates are not removed: an object listed by the group and also held by an item below it
    // comes out twice. That makes no difference to callers that assign one fixed value or take the
    // first match.
    if (const auto* group = dynamic_cast<const SHPGroupItem*>(item))
        out.insert(out.end(), group->objects().begin(), group->objects().end());
    for (int i = 0; i < item->childCount(); ++i)
        collectObjects(item->child(i), out);
}

// The field names of the entries of a list key, each entry split at
// blanks, commas, semicolons and colons.
QSet<QString> nameSet(const std::string& key)
{
    // The entries "A, B" and "C;D" give the four names A, B, C and D; skipping empty parts drops
    // the piece between the comma and the blank. Lookups in the set are case-sensitive.
    QSet<QString> names;
    for (const std::string& entry : INIFile::instance().getList(key))
        for (const QString& piece :
            QString::fromStdString(entry).split(QRegularExpression("[ ,;:]"), Qt::SkipEmptyParts))
            names.insert(piece);
    return names;
}

// The configuration key is the description prefix followed by the field name; a field without a
// description is shown under its own name.
QString fieldLabel(const QString& field)
{
    return QString::fromStdString(
        INIFile::instance().getStringOr(keys::metadataDescription.key() + field.toStdString(), field.toStdString()));
}

} // namespace

// The name table is indexed by Kind, so its order must follow the enum: a kind inserted in the
// middle needs its name at the same place. There is one action per kind for the life of this
// object, owned by it as a Qt child and reused in each menu.
SHPListItemActions::SHPListItemActions(SHPListView* view)
    : QObject(view)
    , m_view(view)
{
    // The object names stay the same in every language.
    const char* names[KindCount] = { "SelectColor", "SetPointSize", "SetLineWidth", "Grouping", "Thresholding",
        "SaveShapefile", "CloseShapefile", "CreateObject", "DeleteObject", "EditObject" };
    for (int kind = 0; kind < KindCount; ++kind) {
        m_actions[kind] = new QAction(textOf(Kind(kind)), this);
        m_actions[kind]->setObjectName(QString::fromLatin1(names[kind]));
        // The kind is captured by value, as the loop variable is gone by the time an action is
        // triggered.
        connect(m_actions[kind], &QAction::triggered, this, [this, kind]() { run(Kind(kind)); });
    }
}

QString SHPListItemActions::textOf(Kind kind)
{
    // The texts of the value dialogs' entries are the dialogs' titles, as
    // they stand; the object commands speak the user's language.
    switch (kind) {
    case Color:
        return QStringLiteral("Select Color");
    case PointSize:
        return QStringLiteral("Set Point Size");
    case LineWidth:
        return QStringLiteral("Set Line Width");
    case GroupBy:
        return QStringLiteral("Grouping");
    case ThresholdBy:
        return QStringLiteral("Thresholding");
    case Save:
        return QStringLiteral("Save Shapefile");
    case Close:
        return QStringLiteral("Close Shapefile");
    case CreateObject:
        return tr("Objekt anlegen");
    case DeleteObject:
        return tr("Objekt löschen");
    case EditObject:
        return tr("Objekt bearbeiten");
    // KindCount is the size of the enum and has no text. Naming it instead of writing a default
    // lets the compiler warn about a new kind that was forgotten here.
    case KindCount:
        break;
    }
    return QString();
}

bool SHPListItemActions::editingAvailable()
{
    return keys::shapeEditingFunction.get();
}

// Gives an empty list for a null item, with editing switched off, and for item types other than
// the four handled below. The order in which the kinds are put in the vector is the order of the
// returned entries.
std::vector<ContextMenuEntry> SHPListItemActions::entries(SHPListItem* item)
{
    std::vector<ContextMenuEntry> list;
    if (!item || !editingAvailable())
        return list;
    // run() finds its item through this member, so the item of the latest call is the one a
    // triggered action works on.
    m_target = item;
    std::vector<Kind> kinds;
    switch (item->type()) {
    case SHPListItem::ShapefileType:
        kinds = { Color, PointSize, LineWidth, GroupBy, ThresholdBy, Save, Close };
        // A file item without a shapefile has nothing to create an object in, so the entry is left
        // out.
        if (shapefileOf(item))
            kinds.push_back(CreateObject);
        break;
    case SHPListItem::GroupType:
    case SHPListItem::ObjectGroupType:
    case SHPListItem::ObjectType:
        kinds = { Color, PointSize, LineWidth };
        if (shapefileOf(item))
            kinds.push_back(Save);
        // Objects of the files the tree opened itself: those of the table of
        // contents and the user's own objects are kept by their owners.
        if (auto* objectItem = dynamic_cast<SHPObjectItem*>(item); objectItem && objectItem->object()
            && m_view->m_shapefiles.count(objectItem->object()->shapefile())) {
            kinds.push_back(EditObject);
            kinds.push_back(DeleteObject);
        }
        break;
    default:
        return list;
    }
    for (Kind kind : kinds) {
        ContextMenuEntry entry;
        // Set anew for each menu, so the translated texts follow the language in force now and not
        // the one at construction.
        m_actions[kind]->setText(textOf(kind));
        entry.action = m_actions[kind];
        entry.receiver = this;
        // The leading 1 is what Qt's SLOT() macro puts before a slot's signature.
        entry.member = "1run()";
        list.push_back(entry);
    }
    return list;
}

// Only compares addresses and does not touch what m_target points to, because that item may
// already be deleted. The result is null when the item is no longer in the tree.
SHPListItem* SHPListItemActions::target() const
{
    // The item may have gone while the menu was open.
    for (QTreeWidgetItemIterator it(m_view); *it; ++it)
        if (*it == m_target)
            return m_target;
    return nullptr;
}

// The file commands get the shapefile that shapefileOf() finds. The object commands get the item
// cast to the type they need, which is null for another type; they return early on null. The
// commands' results are dropped here, as they report their failures themselves.
void SHPListItemActions::run(Kind kind)
{
    SHPListItem* item = target();
    if (!item)
        return;
    switch (kind) {
    case Color:
        setColor(item);
        break;
    case PointSize:
        setPointSize(item);
        break;
    case LineWidth:
        setLineWidth(item);
        break;
    case GroupBy:
        groupBy(item);
        break;
    case ThresholdBy:
        thresholdBy(item);
        break;
    case Save:
        saveShapefile(shapefileOf(item));
        break;
    case Close:
        closeShapefile(shapefileOf(item));
        break;
    case CreateObject:
        createObject(dynamic_cast<SHPShapefileItem*>(item));
        break;
    case DeleteObject:
        deleteObject(dynamic_cast<SHPObjectItem*>(item));
        break;
    case EditObject:
        editObject(dynamic_cast<SHPObjectItem*>(item));
        break;
    case KindCount:
        break;
    }
}

// Also called after a cancelled value dialog or a failed creation or deletion, not only after a
// change.
void SHPListItemActions::finish()
{
    m_view->triggerUpdate();
}

// Any item but a file item is answered by the first object at or below it that has a file. For a
// group with objects of several files, the order of collection therefore decides, and a group
// without objects gives null.
SHPShapefile* SHPListItemActions::shapefileOf(const QTreeWidgetItem* item)
{
    if (const auto* fileItem = dynamic_cast<const SHPShapefileItem*>(item))
        return fileItem->shapefile();
    std::vector<SHPObject*> objects;
    collectObjects(item, objects);
    for (SHPObject* object : objects)
        if (object && object->shapefile())
            return object->shapefile();
    return nullptr;
}

// The dialog starts with the colour of a single object; for files and groups, whose objects may
// differ, it starts with white. The result tells whether the dialog was accepted.
bool SHPListItemActions::setColor(SHPListItem* item)
{
    QColor start(Qt::white);
    if (auto* objectItem = dynamic_cast<SHPObjectItem*>(item))
        if (SHPObject* object = objectItem->object())
            if (SHPObjectDataPort* port = object->dataPort()) {
                const RGBA c = port->getColor(0);
                // Components run from 0 to 1 and the conversion cuts off the fraction: 0.5 * 255 =
                // 127.5 becomes 127.
                start = QColor(int(c[0] * 255), int(c[1] * 255), int(c[2] * 255), int(c[3] * 255));
            }
    QColorDialog dialog(start, m_view);
    dialog.setObjectName(QStringLiteral("itemColorDialog"));
    dialog.setOption(QColorDialog::ShowAlphaChannel);
    const bool accepted = m_view->runDialog(dialog) == QDialog::Accepted;
    if (accepted) {
        const QColor c = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
        // The float divisor matters: red 128 becomes about 0.502, while an integer division would
        // give 0 for everything below 255.
        applyColor(item, c.red() / 255.0f, c.green() / 255.0f, c.blue() / 255.0f, c.alpha() / 255.0f);
    }
    finish();
    return accepted;
}

namespace {

// The value a size dialog opens with: the object's own, else that of the file or of the group's
// file, else 1 when there is no file to ask.
float startValue(const QTreeWidgetItem* item, bool lineWidth)
{
    if (const auto* objectItem = dynamic_cast<const SHPObjectItem*>(item))
        if (SHPObject* object = objectItem->object())
            if (SHPObjectDataPort* port = object->dataPort())
                return lineWidth ? port->getLineWidth() : port->getPointSize();
    const SHPShapefile* file = nullptr;
    if (const auto* fileItem = dynamic_cast<const SHPShapefileItem*>(item))
        file = fileItem->shapefile();
    else if (const auto* group = dynamic_cast<const SHPGroupItem*>(item))
        file = group->shapefileItem() ? group->shapefileItem()->shapefile() : nullptr;
    if (!file)
        return 1.0f;
    return lineWidth ? file->lineWidth() : file->pointSize();
}

} // namespace

// The dialog's range is the one applyPointSize() accepts, so the two limits must be changed
// together. The result is false both for a cancelled dialog and for a refused value.
bool SHPListItemActions::setPointSize(SHPListItem* item)
{
    QInputDialog dialog(m_view);
    dialog.setObjectName(QStringLiteral("itemSizeDialog"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(QStringLiteral("Set Point Size"));
    dialog.setLabelText(QStringLiteral("Enter Point Size:"));
    dialog.setDoubleRange(0, 999999);
    dialog.setDoubleDecimals(2);
    dialog.setDoubleValue(startValue(item, false));
    const bool accepted = m_view->runDialog(dialog) == QDialog::Accepted && applyPointSize(item, dialog.doubleValue());
    finish();
    return accepted;
}

// Runs like setPointSize() and uses the same dialog object name, so code that looks the dialog up
// by that name has to tell the two apart by title or label.
bool SHPListItemActions::setLineWidth(SHPListItem* item)
{
    QInputDialog dialog(m_view);
    dialog.setObjectName(QStringLiteral("itemSizeDialog"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(QStringLiteral("Set Line Width"));
    dialog.setLabelText(QStringLiteral("Enter Line Width:"));
    dialog.setDoubleRange(0, 999999);
    dialog.setDoubleDecimals(2);
    dialog.setDoubleValue(startValue(item, true));
    const bool accepted = m_view->runDialog(dialog) == QDialog::Accepted && applyLineWidth(item, dialog.doubleValue());
    finish();
    return accepted;
}

bool SHPListItemActions::applyLineWidth(SHPListItem* item, double width)
{
    // The negated comparison also refuses NaN, which "width < 0.0" would let through. The bounds 0
    // and 999999 themselves are accepted.
    if (!item || !(width >= 0.0) || width > 999999.0) {
        logging::warning(logging::Normal) << "line width " << width << " refused";
        return false;
    }
    if (auto* fileItem = dynamic_cast<SHPShapefileItem*>(item)) {
        if (SHPShapefile* file = fileItem->shapefile()) {
            file->setObjectsLineWidth(float(width));
            // A line's ribbon is built for its width.
            file->invalidateObjects();
        }
        return true;
    }
    // Groups and single objects are handled object by object. The width is stored before the
    // object is invalidated, so that a rebuild finds the new value, and the object's file is told
    // afterwards.
    std::vector<SHPObject*> objects;
    collectObjects(item, objects);
    for (SHPObject* object : objects)
        if (SHPObjectDataPort* port = object->dataPort()) {
            port->setLineWidth(float(width));
            object->invalidate();
            if (object->shapefile())
                object->shapefile()->objectsChanged();
        }
    return true;
}

// Same range check as for the line width, NaN included. Here the size goes through the object's
// own setter and not its data port, and no invalidation is requested.
bool SHPListItemActions::applyPointSize(SHPListItem* item, double size)
{
    if (!item || !(size >= 0.0) || size > 999999.0) {
        logging::warning(logging::Normal) << "point size " << size << " refused";
        return false;
    }
    if (auto* fileItem = dynamic_cast<SHPShapefileItem*>(item)) {
        if (fileItem->shapefile())
            fileItem->shapefile()->setObjectsPointSize(float(size));
        return true;
    }
    std::vector<SHPObject*> objects;
    collectObjects(item, objects);
    for (SHPObject* object : objects)
        object->setPointSize(float(size));
    return true;
}

// Expects components from 0 to 1, as setColor() produces them, and does not check them. Index 0 is
// the colour that setColor() reads as its start value.
void SHPListItemActions::applyColor(SHPListItem* item, float red, float green, float blue, float alpha)
{
    const RGBA colour(red, green, blue, alpha);
    if (auto* fileItem = dynamic_cast<SHPShapefileItem*>(item)) {
        if (fileItem->shapefile())
            fileItem->shapefile()->setObjectsColor(colour);
        return;
    }
    std::vector<SHPObject*> objects;
    collectObjects(item, objects);
    for (SHPObject* object : objects)
        if (SHPObjectDataPort* port = object->dataPort())
            port->setColor(colour, 0);
}

// Pairs of label and field name, in the order of the layer's fields; empty without a file or
// layer. Fields are offered unless the configuration hides them, and NAME is left out in any case.
std::vector<std::pair<QString, QString>> SHPListItemActions::groupingFields(SHPShapefile* shapefile)
{
    std::vector<std::pair<QString, QString>> fields;
    OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
    if (!layer)
        return fields;
    const QSet<QString> hidden = nameSet("METADATA_TAGS/HIDDEN");
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const QString name = QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef());
        if (hidden.contains(name) || name == QLatin1String("NAME"))
            continue;
        fields.emplace_back(fieldLabel(name), name);
    }
    return fields;
}

// Works the other way round from groupingFields(): a field appears only when the configuration
// lists it as numeric. Neither its type in the layer nor the hidden list is consulted.
std::vector<std::pair<QString, QString>> SHPListItemActions::thresholdFields(SHPShapefile* shapefile)
{
    std::vector<std::pair<QString, QString>> fields;
    OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
    if (!layer)
        return fields;
    const QSet<QString> numeric = nameSet("METADATA_TAGS/NUMERIC");
    OGRFeatureDefn* definition = layer->GetLayerDefn();
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        const QString name = QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef());
        if (numeric.contains(name))
            fields.emplace_back(fieldLabel(name), name);
    }
    return fields;
}

QString SHPListItemActions::thresholdPrompt(const QString& field, const QString& label)
{
    QString prompt = QStringLiteral("Enter threshold value for ") + label;
    const QString units
        = QString::fromStdString(INIFile::instance().getStringOr(keys::metadataUnits.withSuffix(field.toStdString())));
    // Units count only when they stand in double quotes: "m " with the label Height gives "Enter
    // threshold value for Height (in m)". The length test keeps out a single quote character,
    // which would pass as both opening and closing quote.
    if (units.size() >= 2 && units.startsWith('"') && units.endsWith('"'))
        prompt += QStringLiteral(" (in ") + units.mid(1, units.size() - 2).trimmed() + QStringLiteral(")");
    return prompt;
}

namespace {

// The choice among the labels; empty when cancelled.
QString chooseField(SHPListView* view, const QString& label, const std::vector<std::pair<QString, QString>>& fields,
    const QString& title, std::map<QString, QString>& byLabel)
{
    // Fills byLabel on the way, so that the caller can turn the chosen label back into the field
    // name.
    QStringList labels;
    for (const auto& [text, name] : fields) {
        labels << text;
        byLabel[text] = name;
    }
    // With nothing to choose from no dialog opens, and the caller sees the same empty text as
    // after a cancel.
    if (labels.isEmpty())
        return QString();
    QInputDialog dialog(view);
    dialog.setObjectName(QStringLiteral("fieldChoiceDialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(labels);
    // Without free typing the returned text is one of the labels, which the caller's lookup relies
    // on.
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(labels.front());
    if (view->runDialog(dialog) != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

} // namespace

// A null file needs no test of its own: it yields no fields, so the choice comes back empty and
// the method returns before the file is used.
bool SHPListItemActions::groupBy(SHPListItem* item)
{
    SHPShapefile* file = shapefileOf(item);
    std::map<QString, QString> byLabel;
    const QString chosen
        = chooseField(m_view, QStringLiteral("Select data field to group:"), groupingFields(file), "Grouping", byLabel);
    const auto found = byLabel.find(chosen);
    if (chosen.isEmpty() || found == byLabel.end())
        return false;
    // The second list holds thresholds and stays empty for plain grouping; thresholdBy() makes the
    // same call with one value.
    m_view->refillShapefileItem(file, { found->second }, {});
    return true;
}

bool SHPListItemActions::thresholdBy(SHPListItem* item)
{
    SHPShapefile* file = shapefileOf(item);
    std::map<QString, QString> byLabel;
    const std::vector<std::pair<QString, QString>> fields = thresholdFields(file);
    const QString chosen = chooseField(
        m_view, QStringLiteral("Select data field for thresholding:"), fields, "Thresholding", byLabel);
    const auto found = byLabel.find(chosen);
    if (chosen.isEmpty() || found == byLabel.end())
        return false;
    // The layer's definition decides how many decimals can be entered: a field with precision 2
    // allows 0.25, one with precision 0 only whole numbers. A field that is not found is treated
    // like the latter.
    const int index = file->layer()->GetLayerDefn()->GetFieldIndex(found->second.toUtf8().constData());
    const int decimals = index < 0 ? 0 : file->layer()->GetLayerDefn()->GetFieldDefn(index)->GetPrecision();
    QInputDialog dialog(m_view);
    dialog.setObjectName(QStringLiteral("thresholdDialog"));
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(QStringLiteral("Thresholding"));
    dialog.setLabelText(thresholdPrompt(found->second, chosen) + QStringLiteral(":"));
    dialog.setDoubleRange(-999999, 999999);
    dialog.setDoubleDecimals(decimals);
    dialog.setDoubleValue(0);
    if (m_view->runDialog(dialog) != QDialog::Accepted)
        return false;
    m_view->refillShapefileItem(file, { found->second }, { dialog.doubleValue() });
    return true;
}

namespace {

// Takes the path without extension. Files that do not exist are passed over, so it serves both to
// clear leftovers before writing and to clean up after a failure.
void removeFiles(const QString& basePath)
{
    for (const char* extension : { ".shp", ".shx", ".dbf", ".prj", ".cpg" })
        QFile::remove(basePath + extension);
}

} // namespace

// Until replaceShapefileFiles() the steps write only under the copy's name, so a failure before
// that point leaves the file on disk as it was. From there on the objects and items in memory are
// replaced too: pointers to the file's objects taken before this call must not be used after it.
bool SHPListItemActions::saveShapefile(SHPShapefile* shapefile)
{
    // Logs the reason, shows it to the user and returns false, so that each check can end with
    // "return fail(...)".
    auto fail = [this](const QString& path, const QString& reason) {
        logging::error() << "saving " << path.toStdString() << " failed: " << reason.toStdString();
        m_view->showMessage(tr("Die Datei %1 konnte nicht gespeichert werden: %2. Sie bleibt unverändert.")
                                .arg(path, reason));
        return false;
    };
    if (!shapefile || !shapefile->dataSource())
        return fail(QString(), tr("keine Datei"));
    const QString path = QString::fromUtf8(shapefile->dataSource()->GetDescription());
    if (!path.endsWith(QLatin1String(".shp"), Qt::CaseInsensitive))
        return fail(path, tr("keine Shape-Datei"));
    const QString base = QString::fromStdString(shapefileBasePath(path.toStdString()));
    // These three parts are required; the .prj and .cpg files that removeFiles() also clears may
    // be missing.
    for (const char* extension : { ".shp", ".shx", ".dbf" })
        if (!QFileInfo::exists(base + extension))
            return fail(path, tr("%1 fehlt").arg(base + extension));
    // roads.shp -> roads~.shp, which stays beside the file.
    const QString copy = path.left(path.size() - 4) + QLatin1Char('~') + path.right(4);
    const QString copyBase = QString::fromStdString(shapefileBasePath(copy.toStdString()));
    // Remains of an earlier copy must not mix with the new one.
    removeFiles(copyBase);
    // Read before the file is closed, because the copy is written with this setting and the file
    // is reopened with it.
    const bool enciphered = shapefile->isEnciphered();
    // The driver reports some write failures (a full disk) only as errors.
    CPLErrorReset();
    // The error state was cleared just before, so a failure left by an earlier GDAL call does not
    // count against this one. Mere warnings lie below CE_Failure and pass.
    if (!saveShapefileAs(shapefile, copy.toLocal8Bit().constData(), enciphered)
        || CPLGetLastErrorType() >= CE_Failure) {
        removeFiles(copyBase);
        return fail(path, tr("die Kopie %1 ließ sich nicht schreiben").arg(copy));
    }
    // The copy must hold every object's feature before it replaces anything.
    GIntBig expected = 0;
    // Objects whose port is not a persistent one, or that have no feature, are not expected in the
    // copy.
    for (SHPObject* object : shapefile->orderedObjects()) {
        auto* port = dynamic_cast<SHPObjectPersistentDataPort*>(object->dataPort());
        expected += port && port->feature() ? 1 : 0;
    }
    // Since expected is at least 0, -1 never matches it. A copy that does not open, has no layer
    // or fails while being read is thus caught by the one comparison below.
    GIntBig written = -1;
    if (auto* check = static_cast<GDALDataset*>(GDALOpenEx(copy.toLocal8Bit().constData(),
            GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr))) {
        // Every record read back, attributes and geometry alike.
        if (OGRLayer* layer = check->GetLayerCount() > 0 ? check->GetLayer(0) : nullptr) {
            // GetNextFeature() returns null at the end of the layer and on a read error alike;
            // only the error state, cleared here, tells the two apart after the loop.
            CPLErrorReset();
            written = 0;
            layer->ResetReading();
            while (OGRFeature* feature = layer->GetNextFeature()) {
                written += feature->GetGeometryRef() ? 1 : 0;
                OGRFeature::DestroyFeature(feature);
            }
            // The layer's own count must equal the number of features with a geometry. If one of
            // 10 records lacks its geometry, written is 9 against a count of 10, and the copy is
            // refused.
            if (CPLGetLastErrorType() >= CE_Failure || layer->GetFeatureCount(TRUE) != written)
                written = -1;
        }
        // The copy is closed before its files are removed or moved, which an open handle can
        // prevent on Windows.
        GDALClose(check);
    }
    if (written != expected) {
        removeFiles(copyBase);
        return fail(path, tr("die Kopie %1 ist unvollständig").arg(copy));
    }
    std::string error;
    // The copy is known to be complete here and is not removed when the replacement fails.
    if (!replaceShapefileFiles(copy.toStdString(), path.toStdString(), error))
        return fail(path, QString::fromStdString(error));

    // Read the file again: its items are made anew from the new objects,
    // keeping their open and on states.
    std::map<long, SHPListView::ItemState> states;
    m_view->beginFill();
    // Runs over a copy of the list, so it does not depend on the file's own list staying
    // unchanged. States are kept by feature id, because reopening makes new objects and the old
    // pointers cannot be matched with them.
    for (SHPObject* object : std::vector<SHPObject*>(shapefile->orderedObjects())) {
        SHPListView::ItemState state;
        m_view->removeObjectItem(object, &state);
        if (SHPObjectDataPort* port = object->dataPort())
            states[port->getFeatureId()] = state;
    }
    // Copied before the file is reopened and refilled. A file that was never grouped gets an empty
    // entry here and is refilled without fields or thresholds.
    const std::pair<QStringList, std::vector<double>> grouping = m_view->m_groupings[shapefile];
    shapefile->close();
    const bool reopened = shapefile->open(path.toLocal8Bit().constData(), true, enciphered);
    for (SHPObject* object : shapefile->orderedObjects())
        if (SHPObjectDataPort* port = object->dataPort()) {
            const auto found = states.find(port->getFeatureId());
            // The saved states go under the new object pointers and must be in place before the
            // refill that makes the items. They are cleared right after it, so no pointer stays
            // behind as a key.
            if (found != states.end())
                m_view->m_savedStates[object] = found->second;
        }
    m_view->endFill();
    m_view->refillShapefileItem(shapefile, grouping.first, grouping.second);
    m_view->m_savedStates.clear();
    // The refill above has run in this case as well, so the tree no longer shows items of the old
    // objects. The result is false although the data was saved.
    if (!reopened) {
        m_view->showMessage(tr("Die Datei %1 wurde gespeichert, ließ sich aber nicht wieder öffnen.").arg(path));
        return false;
    }
    return true;
}

// The tree lets go of the file before it is closed: first the items of its objects, then its own
// item, then the view's records of it. The pointer is still used after being erased from
// m_shapefiles, so that container must not own the file.
void SHPListItemActions::closeShapefile(SHPShapefile* shapefile)
{
    if (!shapefile)
        return;
    m_view->beginFill();
    m_view->removeShapefileObjects(shapefile);
    m_view->endFill();
    m_view->removeShapefileItem(shapefile);
    m_view->m_groupings.erase(shapefile);
    m_view->m_shapefiles.erase(shapefile);
    shapefile->close();
    m_view->pruneEmptyGroups(false);
    finish();
}

SHPObjectItem* SHPListItemActions::createObject(SHPShapefileItem* item)
{
    SHPShapefile* shapefile = item ? item->shapefile() : nullptr;
    if (!shapefile)
        return nullptr;
    // The tree reads its files without writing to them and saves them as
    // a whole: a file that takes no features now gets the new one when it
    // is saved.
    OGRLayer* layer = shapefile->layer();
    // OLCSequentialWrite is OGR's capability for adding features to a layer. A file without a
    // layer counts as not writable and takes the unstored way too.
    const bool writable = layer && layer->TestCapability(OLCSequentialWrite);
    SHPObject* object = writable ? createFeature(shapefile) : createUnstoredFeature(shapefile);
    if (!object) {
        m_view->showMessage(tr("In der Datei %1 lässt sich kein Objekt anlegen.").arg(item->text(0)));
        finish();
        return nullptr;
    }
    const QString name = QStringLiteral("test_object");
    if (SHPObjectDataPort* port = object->dataPort())
        port->setName(name.toStdWString());
    object->setVisible(true);
    // The item is made only once the object exists and has its name, so a failed creation leaves
    // nothing in the tree to undo.
    SHPObjectItem* objectItem = m_view->createObjectItem(item, name, object);
    objectItem->setOn(true);
    m_view->applyItemIcon(objectItem);
    objectItem->setExpanded(false);
    // Opens the file's item so that the new entry can be seen.
    item->setExpanded(true);
    finish();
    return objectItem;
}

// Returns false with the item still in the tree when there is no object or its feature could not
// be deleted. After true, the item and its object are gone and the caller's pointers to them are
// invalid.
bool SHPListItemActions::deleteObject(SHPObjectItem* item)
{
    SHPObject* object = item ? item->object() : nullptr;
    if (!object)
        return false;
    // The view must not keep a highlighted item that is about to be deleted. The highlight is not
    // set again if the deletion fails.
    if (m_view->highlightedItem() == item)
        m_view->setHighlightedItem(nullptr);
    // Groups above that list the object let it go with it.
    std::vector<SHPGroupItem*> holders;
    // Several groups above the item may list the same object, so the walk goes up to the root and
    // notes which ones did, for the case that they have to take it back.
    for (QTreeWidgetItem* above = item->parent(); above; above = above->parent())
        if (auto* group = dynamic_cast<SHPGroupItem*>(above);
            group && std::find(group->objects().begin(), group->objects().end(), object) != group->objects().end()) {
            group->removeObject(object);
            holders.push_back(group);
        }
    SHPShapefile* shapefile = object->shapefile();
    OGRLayer* layer = shapefile ? shapefile->layer() : nullptr;
    bool deleted = false;
    if (layer && !layer->TestCapability(OLCDeleteFeature)) {
        // A file the tree only reads loses the object's feature when it
        // is saved.
        shapefile->removeObject(object);
        delete object;
        deleted = true;
    } else {
        deleted = deleteFeature(object);
    }
    if (!deleted) {
        // The object still exists here, so the groups that gave it up get it back and the tree
        // matches the file again.
        for (SHPGroupItem* group : holders)
            group->addObject(object);
        m_view->showMessage(tr("Das Objekt %1 ließ sich nicht aus seiner Datei löschen.").arg(item->text(0)));
        finish();
        return false;
    }
    // The object is gone by now; the item drops its pointer before its own destruction so that it
    // cannot reach it.
    item->setObject(nullptr);
    // target() compares addresses only, so a later item placed at the same address would otherwise
    // be taken for this one.
    if (m_target == item)
        m_target = nullptr;
    delete item;
    finish();
    return true;
}

// Changes nothing in the object: it makes the item the view's highlighted one, the same setting
// that deleteObject() clears.
void SHPListItemActions::editObject(SHPObjectItem* item)
{
    if (!item || !item->object())
        return;
    m_view->setHighlightedItem(item);
    finish();
}

} // namespace shp
