#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "store/mediaitem.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <iterator>

#include <vector>

// Lets go of a list on a worker when this was its last holder and it is
// large: freeing 200,000 items takes the GUI thread 10 to 25 ms.
void releaseOnWorker(QList<MediaItem> items);

// Items picked from a list by their positions in it, in that order: the list
// is shared, not copied, so a view of 200,000 items costs its positions
// (1.6 MB) rather than a copy of the items (43 MB).
struct ItemsAt
{
    QList<MediaItem> source;
    std::vector<qsizetype> rows;  // positions in `source`
    // While a model moves to a new list, the rows taken from it already:
    // a position p in `incoming` is stored as ~p.
    QList<MediaItem> incoming;

    qsizetype size() const { return qsizetype(rows.size()); }
    bool isEmpty() const { return rows.empty(); }
    const MediaItem &at(qsizetype i) const
    {
        const qsizetype p = rows[size_t(i)];
        return p >= 0 ? source.at(p) : incoming.at(~p);
    }
    const MediaItem &operator[](qsizetype i) const { return at(i); }
    // Every item of `items`, in its order.
    static ItemsAt whole(QList<MediaItem> items);
    // The picked items as a list of their own (a copy).
    QList<MediaItem> toList() const;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MediaItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const MediaItem *;
        using reference = const MediaItem &;
        const_iterator(const ItemsAt *items, qsizetype i) : m_items(items), m_i(i) {}
        reference operator*() const { return m_items->at(m_i); }
        pointer operator->() const { return &m_items->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_i == other.m_i; }

    private:
        const ItemsAt *m_items;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
};

// The list a gallery grid shows, for QML. A new list is applied as row
// removals, moves, insertions and changed rows matched by item id, so a view
// keeps its scroll position and its loaded cells when a scan or a hidden flag
// delivers the list again. Only a large list that differs in many scattered
// places (a search typed over a large library) comes as a reset: each run of
// rows removed or inserted moves the rows after it, and thousands of runs
// over tens of thousands of rows would cost seconds.
class MediaListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the gallery view model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FilenameRole,
        ImagePathRole,
        ImageExtensionRole,
        ImageSizeRole,
        VideoPathRole,
        HasVideoRole,
        VideoSizeRole,
        FileDateRole,
        IndexedAtRole,
        HiddenRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit MediaListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows, as positions in the list they were picked from.
    const ItemsAt &shown() const { return m_rows; }
    void apply(ItemsAt target);
    // The rows replaced whole, as one reset: for rows that may differ
    // anywhere (a new search), where matching them would cost more. With
    // them may come each row's idKey, made where the rows were picked.
    void resetTo(ItemsAt target, std::vector<quint32> idKeys = {});
    // A short stand-in for an id: rows are looked up by comparing these, a
    // full id only where they agree.
    static quint32 idKey(const PackedText &id) { return id.shortKey(); }
    // Each row's idKey when the last reset brought them and no change came
    // since; empty otherwise.
    const std::vector<quint32> &idKeys() const { return m_idKeys; }
    // The same rows in a new order: row i of the new order is the present row
    // oldRows[i]. Rows move without being compared or copied.
    void reorder(const std::vector<int> &oldRows);
    // The selected ids, shown through SelectedRole.
    void setSelectedIds(const QSet<QString> &ids);

    // Past this many moves a reordering is announced as one layout change.
    static constexpr int maxSingleMoves = 64;
    // Past this much work (runs of rows removed and inserted, times the rows
    // each may move), the list is reset rather than changed run by run.
    static constexpr qint64 maxScatteredWork = 2'000'000;

signals:
    void countChanged();

private:
    bool applyEdgeChange(ItemsAt &target);
    void removeGone(std::vector<int> &position);
    void reorderKept(std::vector<int> position);
    void insertNew(const ItemsAt &target);
    void updateChanged(ItemsAt &target);

    ItemsAt m_rows;
    std::vector<quint32> m_idKeys;
    QSet<QString> m_selectedIds;
};
