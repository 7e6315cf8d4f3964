#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "store/mediaitem.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <vector>

// Lets go of a list on a worker when this was its last holder and it is
// large: freeing 200,000 items takes the GUI thread 10 to 25 ms.
void releaseOnWorker(QList<MediaItem> items);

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

    const QList<MediaItem> &items() const { return m_items; }
    void apply(const QList<MediaItem> &items);
    // The list replaced whole, as one reset: for a list that may differ
    // anywhere (a new search), where matching rows would cost more. With it
    // may come each row's idKey, made where the list was made. The list it
    // held goes to `previous` when given, else it is let go.
    void resetTo(QList<MediaItem> items, std::vector<quint64> idKeys = {}, QList<MediaItem> *previous = nullptr);
    // A short stand-in for an id (its length and first characters): rows
    // are looked up by comparing these, a full id only where they agree.
    static quint64 idKey(const QString &id);
    // Each row's idKey when the last reset brought them and no change came
    // since; empty otherwise.
    const std::vector<quint64> &idKeys() const { return m_idKeys; }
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
    bool applyEdgeChange(const QList<MediaItem> &target);
    void removeGone(std::vector<int> &position);
    void reorderKept(std::vector<int> position);
    void insertNew(const QList<MediaItem> &target);
    void updateChanged(const QList<MediaItem> &target);

    QList<MediaItem> m_items;
    std::vector<quint64> m_idKeys;
    QSet<QString> m_selectedIds;
};
