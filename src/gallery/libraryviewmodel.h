#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "gallery/medialistmodel.h"
#include "gallery/viewtype.h"
#include "store/mediaitem.h"
#include "store/observation.h"

#include <QCollatorSortKey>
#include <QCoroTask>
#include <QHash>
#include <QObject>

#include <optional>
#include <QSet>
#include <QStringList>

#include <memory>

class DatabaseService;

// The state behind the gallery: the active library's media rows as the
// database delivers them, every item's tags, the current view, its sort and
// the selection. `filteredItems` derives what the grid shows; `filteredModel`
// holds that list for QML and follows every change of it.
class LibraryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(ViewType currentView READ currentView WRITE setCurrentView NOTIFY currentViewChanged)
    Q_PROPERTY(SortField sortField READ sortField WRITE setSortField NOTIFY sortFieldChanged)
    Q_PROPERTY(SortDirection sortDirection READ sortDirection WRITE setSortDirection NOTIFY sortDirectionChanged)
    Q_PROPERTY(QStringList selectedIds READ selectedIdList NOTIFY selectedIdsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedIdsChanged)
    Q_PROPERTY(bool selectionMode READ selectionMode WRITE setSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(QString tagsSearchText READ tagsSearchText WRITE setTagsSearchText NOTIFY tagsSearchTextChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(MediaListModel *filteredModel READ filteredModel CONSTANT)

public:
    explicit LibraryViewModel(QObject *parent = nullptr);
    ~LibraryViewModel() override;

    const QList<MediaItem> &items() const { return m_items; }
    // The library's item with this id, hidden or not; nothing when there is none.
    std::optional<MediaItem> item(const QString &id) const;
    const ViewType &currentView() const { return m_currentView; }
    SortField sortField() const { return m_sortField; }
    SortDirection sortDirection() const { return m_sortDirection; }
    const QSet<QString> &selectedIds() const { return m_selectedIds; }
    bool selectionMode() const { return m_selectionMode; }
    const QString &tagsSearchText() const { return m_tagsSearchText; }
    const QString &error() const { return m_error; }  // empty: none
    const QHash<QString, QStringList> &itemTags() const { return m_itemTags; }
    MediaListModel *filteredModel() { return &m_filteredModel; }
    int itemCount() const { return int(m_items.size()); }

    void setCurrentView(const ViewType &view);
    void setSortField(SortField field);
    void setSortDirection(SortDirection direction);
    void setSelectedIds(const QSet<QString> &ids);
    void setSelectionMode(bool on);
    void setTagsSearchText(const QString &text);

    void connect(std::shared_ptr<DatabaseService> database);
    void disconnect();
    QCoro::Task<> refreshTags();

    // The current view's items, sorted; derived afresh on every call.
    QList<MediaItem> filteredItems() const;
    // Up to `limit` visible items carrying `tag`, newest first. The first
    // `previewLimit` of every tag are found in one walk and kept until the
    // items or their tags change, so the tags screen asks cheaply.
    QList<MediaItem> items(const QString &tag, int limit) const;
    static constexpr int previewLimit = 10;

    Q_INVOKABLE void showView(Gallery::ViewKind kind, const QString &tagName = {});
    Q_INVOKABLE void toggleSelection(const QString &id);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool isSelected(const QString &id) const { return m_selectedIds.contains(id); }
    Q_INVOKABLE QStringList tagsOf(const QString &id) const { return m_itemTags.value(id); }
    // Writes the opposite flag; the list changes when the database delivers it.
    QCoro::Task<> toggleHidden(MediaItem item);
    Q_INVOKABLE void toggleHidden(const QString &id);

signals:
    void itemsChanged();
    void currentViewChanged();
    void sortFieldChanged();
    void sortDirectionChanged();
    void selectedIdsChanged();
    void selectionModeChanged();
    void tagsSearchTextChanged();
    void errorChanged();
    void itemTagsChanged();

private:
    void reconnectObservation();
    void setItems(const QList<MediaItem> &items);
    void setItemTags(const QHash<QString, QStringList> &tags);
    void setError(const QString &error);
    void updateFilteredModel();
    QStringList selectedIdList() const { return QStringList(m_selectedIds.cbegin(), m_selectedIds.cend()); }
    int selectedCount() const { return int(m_selectedIds.size()); }
    bool viewDependsOnTags() const;
    QCollatorSortKey nameKey(const QString &filename) const;

    QList<MediaItem> m_items;
    ViewType m_currentView;
    SortField m_sortField = SortField::Date;
    SortDirection m_sortDirection = SortDirection::Desc;
    QSet<QString> m_selectedIds;
    bool m_selectionMode = false;
    QString m_tagsSearchText;
    QString m_error;
    QHash<QString, QStringList> m_itemTags;
    DatabaseObservation m_mediaObservation;
    std::shared_ptr<DatabaseService> m_database;

    MediaListModel m_filteredModel;
    // Collation keys of file names for the name sort, made once per name.
    mutable QHash<QString, QCollatorSortKey> m_nameKeys;
    // Per tag, the indexes in m_items of its first `previewLimit` visible
    // carriers, in the walk's order; empty until asked for.
    mutable std::optional<QHash<QString, QList<qsizetype>>> m_previews;
};
