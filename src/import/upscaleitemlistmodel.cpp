/*
 * Serves a list of upscale items to QML views and reports each change as narrowly as it can.
 * setItems swaps the whole list under a model reset, while setStatus and setHdAvailable edit rows
 * in place and emit dataChanged for a single role. Calls that change nothing emit nothing, so
 * repeating them causes no view update.
 */
#include "import/upscaleitemlistmodel.h"

int UpscaleItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant UpscaleItemListModel::data(const QModelIndex &index, int role) const
{
    // Invalid, out-of-range and child indexes end here with an empty value, which keeps the row
    // lookup below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UpscaleItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case IdRole:
        return item.id;
    case VideoIdRole:
        return item.videoId;
    case StatusRole:
        return QVariant::fromValue(item.status);
    case HdAvailableRole:
        return item.hdAvailable;
    }
    return {};
}

QHash<int, QByteArray> UpscaleItemListModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {VideoIdRole, "videoId"},
        {StatusRole, "status"},
        {HdAvailableRole, "hdAvailable"},
    };
}

void UpscaleItemListModel::setItems(const QList<UpscaleItem> &items)
{
    if (m_items == items)
        return;
    // Taken before the assignment, after which both sizes would be equal.
    const bool countChanges = m_items.size() != items.size();
    beginResetModel();
    m_items = items;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void UpscaleItemListModel::setHdAvailable(const QString &id)
{
    // Goes on after a match, since several rows may share an id.
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id != id || m_items[row].hdAvailable)
            continue;
        m_items[row].hdAvailable = true;
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed, {HdAvailableRole});
    }
}

void UpscaleItemListModel::setStatus(qsizetype row, UpscaleItemStatus status)
{
    if (row < 0 || row >= m_items.size() || m_items[row].status == status)
        return;
    m_items[row].status = status;
    const QModelIndex changed = index(int(row));
    emit dataChanged(changed, changed, {StatusRole});
}
