#pragma once
// The item manager over the program's objects of type T (held by shared
// pointer): every list entry carries an identifier, the widget maps the
// identifiers to the objects and back (unique on both sides), and the list's
// events come out as Boost.Signals2 signals that carry the object (an empty
// pointer where there is no entry).
//
//   ItemManagerWidget<PlaceableMesh> models;
//   models.init(config);
//   const int id = models.addItem(mesh, mesh->name());   // ids 0, 1, 2, ...
//   models.onItemRemoved.connect([](const std::shared_ptr<PlaceableMesh>& m) { ... });
//   models.removeItemById(id);   // the entry goes (onItemRemoved, orderChanged)
//   models.eraseId(id);          // the identifier and the object go
//
// Identifiers are not reused. An entry announces its removal (onItemRemoved)
// as it is destroyed, while its identifier is still known; entries left when
// the widget goes are announced before its map and signals go.
// GUI thread only; the signals call their subscribers at once.

#include "terrain/widget/AbstractItemManagerWidget.h"

#include <QFont>
#include <QListWidget>
#include <QListWidgetItem>

#include <boost/signals2/signal.hpp>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

template <typename T> class ItemManagerWidget : public AbstractItemManagerWidget {
public:
    using Pointer = std::shared_ptr<T>;

    // A list entry that announces its object's removal when destroyed.
    class MyListWidgetItem : public QListWidgetItem {
    public:
        MyListWidgetItem(const QString& text, ItemManagerWidget* owner)
            : QListWidgetItem(text)
            , m_owner(owner)
        {
        }
        ~MyListWidgetItem() override
        {
            if (m_owner)
                m_owner->announceRemoval(this);
        }

    private:
        ItemManagerWidget* m_owner;
    };

    explicit ItemManagerWidget(QWidget* parent = nullptr)
        : AbstractItemManagerWidget(parent)
    {
    }

    ~ItemManagerWidget() override
    {
        // The entries would otherwise go with the list, after this widget's
        // map and signals: announce them now, without the list's own signals.
        if (m_list) {
            m_list->blockSignals(true);
            while (m_list->count() > 0)
                delete m_list->item(0);
        }
    }

    boost::signals2::signal<void(bool)> onItemSelected;
    boost::signals2::signal<void(const Pointer&)> onItemChanged;
    boost::signals2::signal<void(const Pointer& current, const Pointer& previous)> onCurrentItemChanged;
    boost::signals2::signal<void(const Pointer&)> onItemClicked;
    boost::signals2::signal<void(const Pointer&)> onItemDoubleClicked;
    boost::signals2::signal<void()> onOrderChanged;
    boost::signals2::signal<void(const Pointer&)> onItemRemoved;

    // Lists the object under the next free identifier and returns it; an
    // object listed already keeps its identifier and entry (no second one).
    int addItem(const Pointer& item, const std::string& text)
    {
        const auto listed = m_ids.find(item.get());
        if (item && listed != m_ids.end())
            return listed->second;
        // The counter moves past every identifier given, so that none is reused.
        while (m_items.count(m_nextId))
            ++m_nextId;
        const int id = m_nextId++;
        m_items.emplace(id, item);
        if (item)
            m_ids.emplace(item.get(), id);

        // Filled before it joins the list, so that the list reports no
        // change of a half-made entry.
        auto* entry = new MyListWidgetItem(QString::fromLocal8Bit(text.c_str()), this);
        if (m_checkable) {
            entry->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            entry->setCheckState(Qt::Checked);
        }
        setItemId(entry, id);
        m_list->addItem(entry);
        onOrderChanged();
        return id;
    }

    // The text is the object's name().
    int addItem(const Pointer& item) { return addItem(item, item ? item->name() : std::string()); }

    int getId(const Pointer& item) const
    {
        const auto found = m_ids.find(item.get());
        if (!item || found == m_ids.end())
            throw std::runtime_error("ItemManagerWidget::getId: item does not have an identifier");
        return found->second;
    }

    Pointer getItem(int id) const
    {
        const auto found = m_items.find(id);
        if (found == m_items.end())
            throw std::runtime_error("ItemManagerWidget::getItem: identifier not associated with an item");
        return found->second;
    }

    // Throws like getItem for an entry whose identifier is not listed.
    Pointer itemFor(QListWidgetItem* entry) const { return entry ? getItem(itemId(entry)) : Pointer(); }

    // Throws when not exactly one entry is selected.
    Pointer selectedItem() const { return getItem(getSelectedItemId()); }

    // Forgets the identifier and its object (the entry stays); how many
    // pairs went.
    int eraseId(int id)
    {
        const auto found = m_items.find(id);
        if (found == m_items.end())
            return 0;
        m_ids.erase(found->second.get());
        m_items.erase(found);
        return 1;
    }

    // In ascending identifier order.
    std::vector<Pointer> allItems() const
    {
        std::vector<Pointer> all;
        all.reserve(m_items.size());
        for (const auto& pair : m_items)
            all.push_back(pair.second);
        return all;
    }

    // The object of the entry directly above (below) the object's entry;
    // an empty pointer for an empty or unlisted object and at the first
    // (last) entry.
    Pointer previousItem(const Pointer& item) const { return neighbour(item, true); }
    Pointer nextItem(const Pointer& item) const { return neighbour(item, false); }

    // The object's entry in bold (font weight 75) or normal weight (50);
    // nothing for an unlisted object.
    void setItemBold(const Pointer& item, bool bold)
    {
        const int id = findId(item);
        QListWidgetItem* entry = id >= 0 ? itemById(id) : nullptr;
        if (!entry)
            return;
        QFont font = entry->font();
        font.setWeight(bold ? QFont::Bold : QFont::Normal);
        entry->setFont(font);
    }

    bool hasId(int id) const { return m_items.count(id) != 0; }
    // The object's identifier, or -1 when it is not listed.
    int findId(const Pointer& item) const
    {
        const auto found = m_ids.find(item.get());
        return item && found != m_ids.end() ? found->second : -1;
    }

protected:
    void handleItemSelected(bool any) override { onItemSelected(any); }
    void handleItemChanged(QListWidgetItem* entry) override { onItemChanged(lookUp(entry)); }
    void handleCurrentItemChange(QListWidgetItem* current, QListWidgetItem* previous) override
    {
        onCurrentItemChanged(lookUp(current), lookUp(previous));
    }
    void handleItemClicked(QListWidgetItem* entry) override { onItemClicked(lookUp(entry)); }
    void handleItemDoubleClicked(QListWidgetItem* entry) override { onItemDoubleClicked(lookUp(entry)); }
    void handleOrderChanged() override { onOrderChanged(); }

private:
    // The entry's object, or an empty pointer: the list's notifications may
    // name an entry whose identifier its owner already erased.
    Pointer lookUp(QListWidgetItem* entry) const
    {
        if (!entry)
            return Pointer();
        const auto found = m_items.find(itemId(entry));
        return found == m_items.end() ? Pointer() : found->second;
    }

    Pointer neighbour(const Pointer& item, bool above) const
    {
        const int id = findId(item);
        QListWidgetItem* entry = id >= 0 ? itemById(id) : nullptr;
        if (!entry)
            return Pointer();
        return lookUp(above ? itemAbove(entry) : itemBelow(entry));
    }

    void announceRemoval(QListWidgetItem* entry)
    {
        const Pointer item = lookUp(entry);
        if (!item)
            return;
        try {
            onItemRemoved(item);
        } catch (...) {
            // A destructor cannot pass a subscriber's failure on.
        }
    }

    std::map<int, Pointer> m_items;
    std::map<const T*, int> m_ids;
    int m_nextId = 0;
};
