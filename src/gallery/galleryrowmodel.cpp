/*
 * Groups a flat list of media items into grid rows by integer arithmetic and presents those rows
 * as a list model of its own. Signals from the source and changes of the column count end in
 * rowsChangedFrom(), which corrects the row count at the tail and then announces changed rows; an
 * edit in place is passed on directly. Row contents are not stored: data() reads them from the
 * source when a view asks. Ratios are kept by item id, so they outlive moves of the list, while
 * remembered positions are dropped whenever rows may have shifted.
 */
#include "gallery/galleryrowmodel.h"

#include <algorithm>

GalleryRowModel::GalleryRowModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void GalleryRowModel::setSource(MediaListModel *source)
{
    if (m_source == source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        // Whatever the list did, the rows from the first touched one on may
        // hold other tiles now.
        connect(m_source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int) { rowsChangedFrom(first); });
        connect(m_source, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int) { rowsChangedFrom(first); });
        connect(m_source, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int start, int, const QModelIndex &, int row) {
                    // A move disturbs everything between its two ends: taking source row 9 to 2
                    // touches the rows from 2 on.
                    rowsChangedFrom(std::min(start, row));
                });
        connect(m_source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    // The number of items is unchanged here, so only the rows spanned are
                    // announced: with 4 columns, source rows 5 to 9 lie in rows 1 to 2.
                    const int first = rowOf(topLeft.row()), last = rowOf(bottomRight.row());
                    if (first < m_rows)
                        emit dataChanged(index(first), index(std::min(last, m_rows - 1)));
                });
        connect(m_source, &QAbstractItemModel::layoutChanged, this, [this] { rowsChangedFrom(0); });
        connect(m_source, &QAbstractItemModel::modelReset, this, [this] { rowsChangedFrom(0); });
    }
    emit sourceChanged();
    rowsChangedFrom(0);
}

void GalleryRowModel::setColumns(int columns)
{
    columns = std::max(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    emit columnsChanged();
    rowsChangedFrom(0);
}

// Rows are added or dropped at the end, whatever the place of the change, and the rest are
// announced as changed. With 4 columns, going from 10 items to 7 takes the count from 3 rows to 2,
// so row 2 is removed.
void GalleryRowModel::rowsChangedFrom(int firstSourceRow)
{
    m_found.clear();
    const int wanted = rowsFor(m_source ? m_source->rowCount() : 0);
    if (wanted > m_rows) {
        beginInsertRows({}, m_rows, wanted - 1);
        m_rows = wanted;
        endInsertRows();
    } else if (wanted < m_rows) {
        beginRemoveRows({}, wanted, m_rows - 1);
        m_rows = wanted;
        endRemoveRows();
    }
    // Nothing is left to announce when the change emptied the tail: losing items 4 to 7 of 8 at 4
    // columns leaves one row, and first is 1.
    const int first = rowOf(std::max(0, firstSourceRow));
    if (first < m_rows)
        emit dataChanged(index(first), index(m_rows - 1));
}

int GalleryRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

double GalleryRowModel::aspectRatio(const QString &id) const
{
    return m_ratios.value(id, defaultAspectRatio);
}

void GalleryRowModel::setAspectRatio(const QString &id, double ratio)
{
    // Written as a negation so that NaN is turned away along with zero and negative ratios;
    // heightFactor() divides by the stored value.
    if (!(ratio > 0) || m_ratios.value(id, 0) == ratio)
        return;
    m_ratios.insert(id, ratio);
    // The ratio is stored even for an id that is not in the list; there is just no row to announce
    // then.
    if (const qsizetype i = indexOfItem(id); i >= 0) {
        // The row's height and its tiles' own ratios.
        const QModelIndex row = index(rowOf(int(i)));
        emit dataChanged(row, row, {HeightFactorRole, ItemsRole});
    }
}

qsizetype GalleryRowModel::indexOfItem(const QString &id) const
{
    if (!m_source)
        return -1;
    if (const auto known = m_found.constFind(id); known != m_found.cend())
        return *known;
    const ItemsAt &items = m_source->shown();
    const qsizetype n = items.size();
    qsizetype found = -1;
    const PackedText wanted(id);
    const std::vector<quint32> &keys = m_source->idKeys();
    // The keys can be used only when there is one for each shown row, since they are matched by
    // position.
    if (keys.size() == size_t(n)) {
        // Each row's id as a short key, in one small block: a full id is
        // read only where the keys agree.
        const quint32 key = MediaListModel::idKey(wanted);
        for (qsizetype i = 0; i < n && found < 0; ++i)
            if (keys[size_t(i)] == key && items[i].packedId() == wanted)
                found = i;
    } else {
        // Outward from the last one found, both ways at once.
        const qsizetype from = std::clamp<qsizetype>(m_lastFound, 0, std::max<qsizetype>(0, n - 1));
        for (qsizetype d = 0; found < 0 && (from + d < n || from - d - 1 >= 0); ++d) {
            if (from + d < n && items[from + d].packedId() == wanted)
                found = from + d;
            else if (from - d - 1 >= 0 && items[from - d - 1].packedId() == wanted)
                found = from - d - 1;
        }
    }
    // A miss is remembered too, as -1, so asking again for an absent id costs no second walk until
    // rowsChangedFrom() clears the table.
    m_found.insert(id, found);
    if (found >= 0)
        m_lastFound = found;
    return found;
}

int GalleryRowModel::rowOfItem(const QString &id) const
{
    const qsizetype i = indexOfItem(id);
    return i >= 0 ? rowOf(int(i)) : -1;
}

// The tallest tile has the largest inverse ratio: widths over heights of 2.0 and 0.5 give 0.5 and
// 2, so the row is twice a column's width high. A row without items keeps the default tile's
// factor instead of collapsing to 0.
double GalleryRowModel::heightFactor(int row) const
{
    double factor = 1.0 / defaultAspectRatio;
    if (!m_source)
        return factor;
    const ItemsAt &items = m_source->shown();
    const int first = row * m_columns, end = std::min(int(items.size()), first + m_columns);
    if (first < end)
        factor = 0;
    for (int i = first; i < end; ++i)
        factor = std::max(factor, 1.0 / aspectRatio(items[i].id()));
    return factor;
}

QVariant GalleryRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || !m_source)
        return {};
    const int first = index.row() * m_columns;
    // The last row may be short: 10 items at 4 columns leave row 2 with first 8 and count 2.
    const int count = std::min(m_columns, m_source->rowCount() - first);
    switch (role) {
    case FirstIndexRole: return first;
    case CountRole: return count;
    case HeightFactorRole: return heightFactor(index.row());
    case ItemsRole: {
        const QHash<int, QByteArray> roles = m_source->roleNames();
        QVariantList tiles;
        for (int i = first; i < first + count; ++i) {
            QVariantMap tile;
            const QModelIndex at = m_source->index(i);
            for (auto it = roles.cbegin(); it != roles.cend(); ++it)
                tile.insert(QString::fromUtf8(it.value()), m_source->data(at, it.key()));
            // Added after the source's roles because the look-up needs the tile's "id", which that
            // loop has just filled in.
            tile.insert(QStringLiteral("aspectRatio"), aspectRatio(tile.value(QStringLiteral("id")).toString()));
            tiles.append(tile);
        }
        return tiles;
    }
    default: return {};
    }
}

QHash<int, QByteArray> GalleryRowModel::roleNames() const
{
    return {{FirstIndexRole, "firstIndex"}, {CountRole, "count"}, {HeightFactorRole, "heightFactor"},
            {ItemsRole, "tiles"}};
}
