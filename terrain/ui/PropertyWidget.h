#pragma once
// The "Properties" page: a tree editor over property sets.
//
//   auto* page = new PropertyWidget(nullptr, "properties");
//   page->loadPropertyInfos("property_infos.ini");
//   page->addPropertySet(&props::globalPropertySet());
//
// Each shown set is a top-level item; an entry name is split at "/" and "\"
// into group items, an entry of one value is a property item with the value
// in column 1, an entry of several values a list item with the children
// "[0]", "[1]", ... An edited value cell goes back into its entry.
//
// Descriptions (rich text) and the editor chosen per item are not part of
// the edited sets: they live in the widget's own info set, kept in the info
// file as "DESCRIPTION/<path>", "EDITOR_TYPE/<path>" and "EDITOR_INIT/<path>",
// where <path> is the item's column-0 texts joined with "/". Values in that
// file are escaped (see encodeInfoValue) so that every text, line breaks
// included, fits the file's one line per key.
//
// Editor types are registered by the embedding program (registerEditorType);
// none ships with the program. The delegate keeps the installed editors by
// item path, so they survive rebuilding the tree.
//
// GUI thread only: the sets' notifications must come from the GUI thread.

#include <QItemDelegate>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemDelegate;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class PropertyWidget;

namespace props {
class PropertySet;
class PropertySetEntry;
}

// The editing widget that an editor type makes for one value cell.
class PropertyEditor : public QWidget {
    Q_OBJECT
public:
    explicit PropertyEditor(QWidget* parent = nullptr);
    ~PropertyEditor() override;

    PropertyWidget* propertyWidget() const { return m_propertyWidget; }
    void setPropertyWidget(PropertyWidget* widget) { m_propertyWidget = widget; }

    // The edited value as text, and the value to start from.
    virtual QString value() const = 0;
    virtual void setValue(const QString& text) = 0;

protected Q_SLOTS:
    // Takes the text as the edited value.
    virtual void updateData(QString text);
    // For editors with a button of their own; nothing by default.
    virtual void buttonClicked();

private:
    PropertyWidget* m_propertyWidget = nullptr;
};

// One editor type with its configuration string.
class PropertyEditorPrototype {
public:
    explicit PropertyEditorPrototype(const QString& configuration = QString());
    virtual ~PropertyEditorPrototype();

    // A new prototype of the same type and configuration.
    virtual PropertyEditorPrototype* clone() const = 0;
    // The editor for a value cell, or null for the default line editor.
    virtual PropertyEditor* createEditor(QWidget* parent) const = 0;
    // A delegate that paints the value cell (kept by the prototype), or null.
    virtual QAbstractItemDelegate* paintDelegate() const { return nullptr; }

    const QString& configuration() const { return m_configuration; }
    void setConfiguration(const QString& configuration) { m_configuration = configuration; }

private:
    QString m_configuration;
};

// Draws and edits the value column through the editors installed by path.
class PropertyItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit PropertyItemDelegate(PropertyWidget* widget);
    ~PropertyItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Installs (takes) the prototype for the item path, deleting the one
    // installed before; null removes it.
    void install(const QString& path, PropertyEditorPrototype* prototype);
    // The installed prototype of the path, or null.
    PropertyEditorPrototype* installed(const QString& path) const;
    std::size_t installedCount() const { return m_editors.size(); }

    // The path of the item whose row holds the index.
    static QString pathOf(const QModelIndex& index);

private:
    PropertyWidget* m_widget;
    std::map<QString, std::unique_ptr<PropertyEditorPrototype>> m_editors;
};

class PropertyWidget : public QWidget {
    Q_OBJECT
public:
    // Item types.
    enum { PropertyItem = 1, GroupItem = 2, ListItem = 3 };

    explicit PropertyWidget(QWidget* parent = nullptr, const QString& name = QString());
    ~PropertyWidget() override;

    // Shows a set (not owned; it must outlive the widget), its items with the
    // editors that the info set names. Null and sets already shown are ignored.
    void addPropertySet(props::PropertySet* set);
    // Reads the info file (the present info file path when path is empty)
    // and applies its editors to the tree; a given path becomes the info
    // file path. A missing or unreadable file leaves no infos.
    void loadPropertyInfos(const QString& path = QString());

    // Adds an editor type (taking the prototype), replacing one of the name.
    void registerEditorType(const QString& name, PropertyEditorPrototype* prototype);

    // The name under which a set is shown.
    static QString setName(const props::PropertySet* set);
    // The column-0 texts from the top-level item down to the item, with "/".
    static QString itemPath(const QTreeWidgetItem* item);
    // The item shown at a path ("GLOBAL/SECTION/KEY"), or null.
    QTreeWidgetItem* item(const QString& path) const;

    // The escaped form of an info value: "\" becomes "\\", line feed,
    // carriage return and tab "\n", "\r", "\t", "$" and blanks at either end
    // "\xHH"; a text without those characters stays as it is. Decoding takes
    // exactly these sequences back and leaves any other backslash alone.
    static std::string encodeInfoValue(const QString& text);
    static QString decodeInfoValue(const std::string& text);

    // The description of an item path ("" when none).
    QString description(const QString& path) const;

    QTreeWidget* tree() const { return m_tree; }
    QCheckBox* boundOnlyBox() const { return m_boundOnly; }
    QLabel* descriptionLabel() const { return m_description; }
    QPushButton* saveButton() const { return m_saveButton; }
    QMenu* contextMenu() const { return m_menu; }
    PropertyItemDelegate* itemDelegate() const { return m_delegate; }
    props::PropertySet& infoSet() const { return *m_infos; }
    const QString& infoFilePath() const { return m_infoFile; }
    const QString& lastSavePath() const { return m_lastSavePath; }

Q_SIGNALS:
    void needsUpdate();

protected Q_SLOTS:
    void propertyTreeViewItemActivated(QTreeWidgetItem* item, int column);
    void propertyTreeViewItemChanged(QTreeWidgetItem* item, int column);
    void propertyTreeViewCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void updateProperties(int bound_properties_only);
    void propertySaveButtonClicked();
    void showContextMenu(QPoint pos);
    void triggerContextMenuAction(QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSet(props::PropertySet* set, bool boundOnly);
    void buildEntry(const QString& name, const props::PropertySetEntry& entry, bool boundOnly);
    QTreeWidgetItem* ensureItem(const QString& path, int type);
    void forgetItem(QTreeWidgetItem* item);
    void editDescription(QTreeWidgetItem* item);
    void installEditor(const QString& path, PropertyEditorPrototype* prototype);
    void installEditor(QTreeWidgetItem* item, const QString& path, PropertyEditorPrototype* prototype);
    void applyEditors(QTreeWidgetItem* item);
    void applyEditors(QTreeWidgetItem* item, const QString& path);
    void writeInfos();
    bool hasInfo(const std::string& key) const;
    QString info(const std::string& key) const;
    void setInfo(const std::string& key, const QString& value);
    void showDescriptionOf(QTreeWidgetItem* item);

    void onEntryAdded(props::PropertySet* set, const std::string& key);
    void onEntryChanged(props::PropertySet* set, const std::string& key);
    void onEntryRemoved(props::PropertySet* set, const std::string& key);
    void onSetDestroying(props::PropertySet* set);

    std::vector<props::PropertySet*> m_sets;
    std::unique_ptr<props::PropertySet> m_infos;
    QString m_infoFile;
    QString m_lastSavePath;
    std::map<QString, QTreeWidgetItem*> m_items; // "/SET/PART/..." -> item
    std::map<QString, std::unique_ptr<PropertyEditorPrototype>> m_editorTypes;

    QCheckBox* m_boundOnly = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_saveButton = nullptr;
    QMenu* m_menu = nullptr;
    PropertyItemDelegate* m_delegate = nullptr;
};
