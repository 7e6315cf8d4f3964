/*
 * Turns the tags and gallery view models into the rows of a tag grid. New tags, a new search text
 * or a new sort field lead to refresh(), which filters and sorts into m_shown, the list data()
 * answers from. Covers and preview ids aren't stored there: data() asks the gallery on each read,
 * so a change of previews needs only a dataChanged.
 */
#include "gallery/taggridmodel.h"

TagGridModel::TagGridModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TagGridModel::setTags(TagsViewModel *tags)
{
    if (m_tags == tags)
        return;
    // Without this the former view model would go on triggering refreshes here.
    if (m_tags)
        disconnect(m_tags, nullptr, this, nullptr);
    m_tags = tags;
    if (m_tags)
        connect(m_tags, &TagsViewModel::tagsChanged, this, &TagGridModel::refresh);
    emit tagsChanged();
    refresh();
}

void TagGridModel::setGallery(LibraryViewModel *gallery)
{
    if (m_gallery == gallery)
        return;
    if (m_gallery)
        disconnect(m_gallery, nullptr, this, nullptr);
    m_gallery = gallery;
    if (m_gallery) {
        connect(m_gallery, &LibraryViewModel::tagsSearchTextChanged, this, &TagGridModel::refresh);
        connect(m_gallery, &LibraryViewModel::previewsChanged, this, &TagGridModel::previewsChanged);
    }
    emit galleryChanged();
    refresh();
}

void TagGridModel::setSortField(TagGrid::SortField field)
{
    if (m_sortField == field)
        return;
    m_sortField = field;
    emit sortFieldChanged();
    refresh();
}

void TagGridModel::refresh()
{
    const QList<TagInfo> all = m_tags ? m_tags->tags() : QList<TagInfo>();
    QList<TagInfo> shown =
        TagGrid::filteredAndSorted(all, m_gallery ? m_gallery->tagsSearchText() : QString(), m_sortField);
    // Only names are compared, so [cats 3, dogs 1] followed by [cats 4, dogs 1] keeps the rows and
    // announces new data, while a swapped order or another length resets the model.
    const bool sameTags = std::equal(shown.cbegin(), shown.cend(), m_shown.cbegin(), m_shown.cend(),
                                     [](const TagInfo &a, const TagInfo &b) { return a.name == b.name; });
    if (sameTags) {
        m_shown = std::move(shown);
        // With no rows, the last index would be row -1, which is not a valid one.
        if (!m_shown.isEmpty())
            emit dataChanged(index(0), index(int(m_shown.size()) - 1));
    } else {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
    }
    // Sent even when the row count stays the same, because libraryTagCount shares the signal and
    // can change while the search hides the new tag.
    emit countChanged();
}

void TagGridModel::previewsChanged()
{
    if (!m_shown.isEmpty())
        emit dataChanged(index(0), index(int(m_shown.size()) - 1), {CoverIdRole, PreviewIdsRole});
}

int TagGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QString TagGridModel::countText(int count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

QVariant TagGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const TagInfo &tag = m_shown[index.row()];
    switch (role) {
    case NameRole: return tag.name;
    case CountRole: return tag.count;
    case CountTextRole: return countText(tag.count);
    case CoverIdRole: {
        const QList<MediaItem> cover = m_gallery ? m_gallery->items(tag.name, 1) : QList<MediaItem>();
        return cover.isEmpty() ? QString() : cover.first().id();
    }
    case PreviewIdsRole: {
        QStringList ids;
        if (m_gallery)
            for (const MediaItem &item : m_gallery->items(tag.name, LibraryViewModel::previewLimit))
                ids.append(item.id());
        return ids;
    }
    default: return {};
    }
}

QHash<int, QByteArray> TagGridModel::roleNames() const
{
    return {{NameRole, "name"},
            {CountRole, "count"},
            {CountTextRole, "countText"},
            {CoverIdRole, "coverId"},
            {PreviewIdsRole, "previewIds"}};
}
