#include "gallery/medialistmodel.h"

#include "shared/permute.h"

#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <numeric>

void releaseOnWorker(QList<MediaItem> items)
{
    if (items.size() < 10'000 || !items.isDetached())
        return;  // quick, or only one reference less
    auto held = std::make_shared<QList<MediaItem>>(std::move(items));
    QThreadPool::globalInstance()->start([held] { *held = {}; });
}

ItemsAt ItemsAt::whole(QList<MediaItem> items)
{
    std::vector<qsizetype> rows(size_t(items.size()));
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    return {std::move(items), std::move(rows), {}};
}

QList<MediaItem> ItemsAt::toList() const
{
    QList<MediaItem> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i));
    return list;
}

MediaListModel::MediaListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int MediaListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MediaListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MediaItem &item = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FilenameRole:
        return item.filename();
    case IdRole:
        return item.id();
    case ImagePathRole:
        return item.imagePath();
    case ImageExtensionRole:
        return item.imageExtension();
    case ImageSizeRole:
        return item.imageSize;
    case VideoPathRole:
        if (const std::optional<QString> video = item.videoPath())
            return *video;
        return {};
    case HasVideoRole:
        return item.hasVideo;
    case VideoSizeRole:
        return item.videoSize() ? QVariant(*item.videoSize()) : QVariant();
    case FileDateRole:
        return item.fileDate();
    case IndexedAtRole:
        return item.indexedAt();
    case HiddenRole:
        return item.hidden;
    case SelectedRole:
        return m_selectedIds.contains(item.id());
    }
    return {};
}

QHash<int, QByteArray> MediaListModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {FilenameRole, "filename"},
        {ImagePathRole, "imagePath"},
        {ImageExtensionRole, "imageExtension"},
        {ImageSizeRole, "imageSize"},
        {VideoPathRole, "videoPath"},
        {HasVideoRole, "hasVideo"},
        {VideoSizeRole, "videoSize"},
        {FileDateRole, "fileDate"},
        {IndexedAtRole, "indexedAt"},
        {HiddenRole, "hidden"},
        {SelectedRole, "selected"},
    };
}

void MediaListModel::resetTo(ItemsAt target, std::vector<quint32> idKeys)
{
    const qsizetype before = m_rows.size();
    beginResetModel();
    ItemsAt old = std::exchange(m_rows, std::move(target));
    m_idKeys = idKeys.size() == m_rows.rows.size() ? std::move(idKeys) : std::vector<quint32>();
    endResetModel();
    releaseOnWorker(std::move(old.source));
    if (before != m_rows.size())
        emit countChanged();
}

void MediaListModel::apply(ItemsAt target)
{
    m_idKeys.clear();
    const qsizetype before = m_rows.size();
    m_rows.incoming = target.source;
    if (applyEdgeChange(target)) {
        if (before != m_rows.size())
            emit countChanged();
        return;
    }
    QHash<PackedText, int> targetPosition;
    targetPosition.reserve(target.size());
    for (int i = 0; i < target.size(); ++i)
        targetPosition.insert(target[i].packedId(), i);
    // Each present row's place in the new list, -1 for rows that go.
    std::vector<int> position(m_rows.rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        position[size_t(i)] = targetPosition.value(m_rows.at(i).packedId(), -1);

    // Runs of rows that go, and of target rows that are new.
    std::vector<bool> kept(size_t(target.size()), false);
    int runs = 0;
    for (size_t i = 0; i < position.size(); ++i) {
        if (position[i] >= 0)
            kept[size_t(position[i])] = true;
        else if (i == 0 || position[i - 1] >= 0)
            ++runs;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        if (!kept[i] && (i == 0 || kept[i - 1]))
            ++runs;
    if (qint64(runs) * (m_rows.size() + target.size()) > maxScatteredWork) {
        m_rows.incoming = {};
        return resetTo(std::move(target));
    }

    removeGone(position);
    reorderKept(position);
    insertNew(target);
    updateChanged(target);
    if (before != m_rows.size())
        emit countChanged();
}

// The usual changes, without hashing every id of a large list: rows whose
// contents changed in place, one run of rows removed or inserted (an item
// hidden, shown or added), or one run moved (an item whose date changed). The
// ids before and after the run are the same in both lists. False, having
// changed nothing, for any other change.
bool MediaListModel::applyEdgeChange(ItemsAt &target)
{
    std::vector<qsizetype> &rows = m_rows.rows;
    const qsizetype n = m_rows.size(), m = target.size();
    qsizetype head = 0;
    while (head < n && head < m && m_rows.at(head).packedId() == target[head].packedId())
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head
           && m_rows.at(n - 1 - tail).packedId() == target[m - 1 - tail].packedId())
        ++tail;
    if (head + tail == n && head + tail == m) {
        // Same rows in the same order.
    } else if (head + tail == m) {
        beginRemoveRows({}, int(head), int(n - tail - 1));
        rows.erase(rows.begin() + head, rows.begin() + head + (n - m));
        endRemoveRows();
    } else if (head + tail == n) {
        beginInsertRows({}, int(head), int(head + (m - n) - 1));
        rows.insert(rows.begin() + head, size_t(m - n), 0);
        for (qsizetype j = head; j < head + (m - n); ++j)
            rows[size_t(j)] = ~target.rows[size_t(j)];
        endInsertRows();
    } else if (n == m) {
        // One run moved: the rows between head and tail are rotated by some r.
        const qsizetype k = n - head - tail;
        qsizetype r = 1;
        while (r < k && m_rows.at(head + r).packedId() != target[head].packedId())
            ++r;
        if (r == k)
            return false;
        for (qsizetype j = 1; j < k; ++j)
            if (m_rows.at(head + (j + r) % k).packedId() != target[head + j].packedId())
                return false;
        // Announce the shorter of the two runs as the one that moved.
        if (k - r <= r)
            beginMoveRows({}, int(head + r), int(head + k - 1), {}, int(head));
        else
            beginMoveRows({}, int(head), int(head + r - 1), {}, int(head + k));
        std::rotate(rows.begin() + head, rows.begin() + head + r, rows.begin() + head + k);
        endMoveRows();
    } else {
        return false;
    }
    updateChanged(target);
    return true;
}

void MediaListModel::reorder(const std::vector<int> &oldRows)
{
    Q_ASSERT(oldRows.size() == m_rows.rows.size());
    m_idKeys.clear();
    std::vector<int> position(oldRows.size());
    for (size_t newRow = 0; newRow < oldRows.size(); ++newRow)
        position[size_t(oldRows[newRow])] = int(newRow);
    reorderKept(position);
}

// Removes the rows whose position is -1, one contiguous run at a time, from
// the end so that earlier row numbers stay valid; `position` follows.
void MediaListModel::removeGone(std::vector<int> &position)
{
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (position[size_t(row)] >= 0) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && position[size_t(first - 1)] < 0)
            --first;
        beginRemoveRows({}, first, row);
        m_rows.rows.erase(m_rows.rows.begin() + first, m_rows.rows.begin() + row + 1);
        position.erase(position.begin() + first, position.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

// Puts the rows into the order of their new positions (increasing, not
// necessarily contiguous: rows still to be inserted fill the gaps). The rows
// on a longest increasing run of positions stay; the others move. Many moves
// (a new sort order) become one layout change instead.
void MediaListModel::reorderKept(std::vector<int> position)
{
    const int n = int(m_rows.size());
    if (std::is_sorted(position.begin(), position.end()))
        return;

    // Longest increasing subsequence (patience sorting), to know which rows stay.
    std::vector<int> tailIndex, previous(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const auto it = std::lower_bound(tailIndex.begin(), tailIndex.end(), position[size_t(i)],
                                         [&](int index, int value) { return position[size_t(index)] < value; });
        if (it != tailIndex.begin())
            previous[size_t(i)] = *(it - 1);
        if (it == tailIndex.end())
            tailIndex.push_back(i);
        else
            *it = i;
    }
    std::vector<char> placed(size_t(n), 0);  // the rows that stay, then each moved one
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[size_t(i)])
        placed[size_t(i)] = 1;
    const int moves = n - int(tailIndex.size());

    if (moves > maxSingleMoves) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList persistent = persistentIndexList();
        const std::vector<int> order =
            stableOrder<int>(size_t(n), [&](int a, int b) { return position[size_t(a)] < position[size_t(b)]; });
        std::vector<int> newRowOfOld(static_cast<size_t>(n));
        for (int newRow = 0; newRow < n; ++newRow)
            newRowOfOld[size_t(order[size_t(newRow)])] = newRow;
        permuteInPlace(m_rows.rows, order);
        QModelIndexList to;
        to.reserve(persistent.size());
        for (const QModelIndex &index : persistent)
            to.append(this->index(newRowOfOld[size_t(index.row())], index.column()));
        changePersistentIndexList(persistent, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        return;
    }

    // Move the other rows one by one, in their present order. The placed rows
    // are in position order; each moving row goes just before the first placed
    // row that belongs after it. `position` and `placed` move with the rows.
    std::vector<int> toMove;
    for (int i = 0; i < n; ++i)
        if (!placed[size_t(i)])
            toMove.push_back(position[size_t(i)]);
    for (const int want : toMove) {
        const int from = int(std::find(position.cbegin(), position.cend(), want) - position.cbegin());
        int to = n;
        for (int i = 0; i < n; ++i) {
            if (i != from && placed[size_t(i)] && position[size_t(i)] > want) {
                to = i;
                break;
            }
        }
        placed[size_t(from)] = 1;
        if (to == from || to == from + 1)
            continue;  // already there
        const int dest = to > from ? to - 1 : to;
        beginMoveRows({}, from, from, {}, to);  // `to` counts rows before the move
        const auto shift = [&](auto &v) {
            if (dest > from)
                std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + dest + 1);
            else
                std::rotate(v.begin() + dest, v.begin() + from, v.begin() + from + 1);
        };
        shift(m_rows.rows);
        endMoveRows();
        shift(position);
        shift(placed);
    }
}

// Inserts the new rows at their places, one contiguous run at a time. The
// rows present are already in target order, so a run of new rows ends where
// the next present row comes.
void MediaListModel::insertNew(const ItemsAt &target)
{
    std::vector<qsizetype> &rows = m_rows.rows;
    for (int i = 0; i < target.size();) {
        const PackedText *nextPresent = i < m_rows.size() ? &m_rows.at(i).packedId() : nullptr;
        const auto isNextPresent = [&](const MediaItem &item) { return nextPresent && item.packedId() == *nextPresent; };
        if (isNextPresent(target[i])) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < target.size() && !isNextPresent(target[last + 1]))
            ++last;
        beginInsertRows({}, i, last);
        rows.insert(rows.begin() + i, size_t(last - i + 1), 0);
        for (int j = i; j <= last; ++j)
            rows[size_t(j)] = ~target.rows[size_t(j)];
        endInsertRows();
        i = last + 1;
    }
}

// The rows are the target's by now, in the same order; some may hold older
// contents. The model then takes the target's positions in the new list.
void MediaListModel::updateChanged(ItemsAt &target)
{
    Q_ASSERT(m_rows.size() == target.size());
    std::vector<int> changed;
    for (int i = 0; i < target.size(); ++i) {
        // A row taken from the target already holds the target's own item.
        const MediaItem &now = m_rows.at(i), &next = target[i];
        if (&now != &next && now != next)
            changed.push_back(i);
    }
    ItemsAt old = std::exchange(m_rows, std::move(target));
    releaseOnWorker(std::move(old.source));
    for (int row : changed)
        emit dataChanged(index(row), index(row));
}

void MediaListModel::setSelectedIds(const QSet<QString> &ids)
{
    if (ids == m_selectedIds)
        return;
    // The ids in one of the two sets only.
    QSet<PackedText> flipped;
    for (const QString &id : ids)
        if (!m_selectedIds.contains(id))
            flipped.insert(PackedText(id));
    for (const QString &id : std::as_const(m_selectedIds))
        if (!ids.contains(id))
            flipped.insert(PackedText(id));
    m_selectedIds = ids;
    for (int i = 0; i < m_rows.size(); ++i)
        if (flipped.contains(m_rows.at(i).packedId()))
            emit dataChanged(index(i), index(i), {SelectedRole});
}
