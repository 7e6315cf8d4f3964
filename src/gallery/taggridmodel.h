#pragma once

#include "gallery/libraryviewmodel.h"
#include "gallery/tagsviewmodel.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QAbstractListModel>
#include <QPointer>

// The tags screen's list: the library's tags that match the gallery's tag
// search, in the chosen order, each with its count text and the ids of its
// preview items (the card's cover is the first). A new list with the same
// tags in the same order only refreshes the rows, so the view keeps its place.
class TagGridModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(TagsViewModel *tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(LibraryViewModel *gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    Q_PROPERTY(TagGrid::SortField sortField READ sortField WRITE setSortField NOTIFY sortFieldChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    // Tags in the library, whatever the search.
    Q_PROPERTY(int libraryTagCount READ libraryTagCount NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        CountRole,
        CountTextRole,   // "1 item", "2 items"
        CoverIdRole,     // empty: no visible item carries the tag
        PreviewIdsRole,  // up to ten, newest first
    };

    explicit TagGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    TagsViewModel *tags() const { return m_tags; }
    void setTags(TagsViewModel *tags);
    LibraryViewModel *gallery() const { return m_gallery; }
    void setGallery(LibraryViewModel *gallery);
    TagGrid::SortField sortField() const { return m_sortField; }
    void setSortField(TagGrid::SortField field);
    int libraryTagCount() const { return m_tags ? int(m_tags->tags().size()) : 0; }

    static QString countText(int count);

signals:
    void tagsChanged();
    void galleryChanged();
    void sortFieldChanged();
    void countChanged();

private:
    void refresh();
    void previewsChanged();

    QPointer<TagsViewModel> m_tags;
    QPointer<LibraryViewModel> m_gallery;
    TagGrid::SortField m_sortField = TagGrid::SortField::Name;
    QList<TagInfo> m_shown;
};
