#pragma once
// The place search beside the layer tree: a text field and a result list.
// While the user types, the object entries of the tree whose name, or a
// word of it, begins with the text are listed under their categories; a
// click selects the entry in the tree, a double click also flies there (the
// tree's own double click), a right click opens the tree's menu of it.
// Enter reads the text as a position instead (degrees, minutes and seconds;
// decimal degrees; UTM) and flies there through the tree's
// flyToCoordinates.
//
//   auto* search = new shp::SHPSearchWidget(listView, explorer);
//   shapeWidget->setSearchWidget(search);
//
// The names live in a byte-wise prefix tree of lower-case keys that follows
// the tree's object entries as they come and go (SHPListView::itemInserted,
// itemRemoved); a result row never outlives its entry: an entry that leaves
// the tree leaves the results at once.
//
// GUI thread only.

#include "foundation/GeodCoord.h"

#include <QItemDelegate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QLineEdit;
class QModelIndex;
class QStandardItemModel;
class QTreeView;
class QTreeWidgetItem;

namespace shp {

class SHPListView;

// The name index: a prefix tree over the bytes of lower-case keys. An
// entry is found under every key its name gives (indexKeys); looking a
// text up gives the entries of every key that begins with it.
class SHPSearchIndex {
public:
    struct Node {
        char byte = 0;
        Node* parent = nullptr;
        // Ordered by the byte taken as signed: bytes 0x80-0xFF (the lead
        // bytes of non-ASCII letters) before the ASCII ones.
        std::map<signed char, std::unique_ptr<Node>> children;
        // The entries whose key ends here, in insertion order; absent until
        // the first one arrives.
        std::unique_ptr<std::vector<QTreeWidgetItem*>> items;
    };

    SHPSearchIndex();
    ~SHPSearchIndex();

    // The keys of a name: the name in lower case and, when it splits into
    // two or more words at blanks, commas, dots and hyphens, each word;
    // keys that begin another key are dropped. As UTF-8, sorted.
    static std::vector<QByteArray> indexKeys(const QString& name);

    // Files the entry under each key of the name; an entry filed before is
    // taken out of its old keys first.
    void insert(QTreeWidgetItem* item, const QString& name);
    // Takes the entry out of every key it was filed under; false when it
    // was not filed.
    bool remove(QTreeWidgetItem* item);
    bool contains(QTreeWidgetItem* item) const { return m_filed.count(item) != 0; }
    // The name the entry was filed under.
    QString filedName(QTreeWidgetItem* item) const;
    void clear();

    // The entries under every key that begins with the bytes: those of the
    // key itself first, then depth first in the children's order. Empty
    // bytes give nothing.
    std::vector<QTreeWidgetItem*> lookup(const QByteArray& prefix) const;
    // As lookup, handing each entry to the visitor; stops when it returns false.
    void visit(const QByteArray& prefix, const std::function<bool(QTreeWidgetItem*)>& visitor) const;

    const Node& root() const { return m_root; }
    std::size_t size() const { return m_filed.size(); }

private:
    struct Filed {
        QString name;
        std::vector<Node*> nodes;
    };
    Node m_root;
    std::unordered_map<QTreeWidgetItem*, Filed> m_filed;
};

// Draws a result row with every occurrence of the typed text, after the
// row's first "] - " (from its start in rows without one), in blue (red in
// a selected row).
class QSearchResultItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit QSearchResultItemDelegate(QObject* parent = nullptr);
    void setHighlightText(const QString& text) { m_highlight = text; }
    const QString& highlightText() const { return m_highlight; }

    // The runs of a row text: (text, highlighted) pairs in order, covering
    // the whole text; overlapping occurrences make one highlighted run.
    static std::vector<std::pair<QString, bool>> runs(const QString& text, const QString& highlight);

protected:
    void drawDisplay(
        QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QString& text) const override;

private:
    QString m_highlight;
};

class SHPSearchWidget : public QWidget {
    Q_OBJECT
public:
    // Follows the layer tree (not owned; may be null: an empty search).
    explicit SHPSearchWidget(SHPListView* listView = nullptr, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~SHPSearchWidget() override;

    // Files an object entry (kind 1002) of the tree under its name; with
    // refresh the results follow the current text.
    void insertItem(QTreeWidgetItem* item, bool refresh);
    // Takes the entry out of the names and out of the results.
    void removeItem(QTreeWidgetItem* item, bool refresh);
    // Files every object entry of the tree again, in tree order; the text
    // and the results are emptied.
    virtual void rebuild();
    // How often rebuild ran.
    int rebuildCount() const { return m_rebuilds; }

    SHPListView* listView() const;
    const SHPSearchIndex& index() const { return *m_index; }
    QLineEdit* textField() const { return m_edit; }
    QTreeView* resultView() const { return m_view; }
    QStandardItemModel* resultModel() const { return m_model; }
    QSearchResultItemDelegate* resultDelegate() const { return m_delegate; }

    // What a typed position reads as.
    enum class Reading { None, Invalid, Position };
    // Reads the text as a position (latitude, longitude in degrees, WGS84):
    // None when it holds no position, Invalid when it holds one that is not
    // valid (the caller shows the message).
    static Reading readCoordinates(const QString& text, GeodCoordd& position);

    // How the invalid-position message is shown (tests record it); an empty
    // function restores the warning box.
    using MessageFunction = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    static void setMessageFunction(MessageFunction function);
    // How the tree's menu of the selection is opened at a screen position
    // (tests record it); empty: the tree's own menu.
    using MenuOpener = std::function<void(const QPoint& globalPos)>;
    void setMenuOpener(MenuOpener opener) { m_menuOpener = std::move(opener); }

public Q_SLOTS:
    void shapeItemInserted(QTreeWidgetItem* item);
    void shapeItemRemoved(QTreeWidgetItem* item);
    void updateSearchResults(const QString& text);
    void resultItemClicked(const QModelIndex& index);
    void resultItemDoubleClicked(const QModelIndex& index);
    void resultContextMenuRequested(const QPoint& position);
    void textEditEnterPressed();

Q_SIGNALS:
    void shapeItemDoubleClicked(QTreeWidgetItem* item, const QPoint& point, int column);
    void flyToCoordinates(GeodCoordd coordinates);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QTreeWidgetItem* itemAt(const QModelIndex& index) const;
    void showInTree(QTreeWidgetItem* item, bool clearSelection);
    void dropResultRow(QTreeWidgetItem* item);
    void scheduleRefresh();
    void treeItemChanged(QTreeWidgetItem* item, int column);

    QPointer<SHPListView> m_listView;
    std::unique_ptr<SHPSearchIndex> m_index;
    QLabel* m_termLabel = nullptr;
    QLabel* m_resultLabel = nullptr;
    QLineEdit* m_edit = nullptr;
    QTreeView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSearchResultItemDelegate* m_delegate = nullptr;
    // The entries the result rows point to.
    std::unordered_map<QTreeWidgetItem*, int> m_listed;
    bool m_refreshPending = false;
    int m_rebuilds = 0;
    MenuOpener m_menuOpener;
};

} // namespace shp
