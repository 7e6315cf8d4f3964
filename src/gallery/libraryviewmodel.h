#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "gallery/medialistmodel.h"
#include "gallery/viewtype.h"
#include "store/mediaitem.h"
#include "store/observation.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <optional>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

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
    // The current view's search: only items whose file name or a tag
    // contains it (case and accents aside). Each view keeps its own.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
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
    QString searchText() const { return m_searchTexts.value(m_currentView); }
    const QHash<QString, QStringList> &itemTags() const { return m_itemTags; }
    MediaListModel *filteredModel() { return &m_filteredModel; }
    int itemCount() const { return int(m_items.size()); }

    void setCurrentView(const ViewType &view);
    void setSortField(SortField field);
    void setSortDirection(SortDirection direction);
    void setSelectedIds(const QSet<QString> &ids);
    void setSelectionMode(bool on);
    void setTagsSearchText(const QString &text);
    void setSearchText(const QString &text);

    void connect(std::shared_ptr<DatabaseService> database);
    void disconnect();
    QCoro::Task<> refreshTags();

    // The current view's items, sorted; derived afresh on every call.
    QList<MediaItem> filteredItems() const;
    // The same list as the grid holds it, kept up to date: shared, not derived again.
    const QList<MediaItem> &shownItems() const { return m_filteredModel.items(); }
    // Whether the order of `field` is made; the name order is made on a
    // worker after the names change.
    bool sortOrderReady(SortField field) const { return field == SortField::Date ? bool(m_dateOrder) : bool(m_nameOrder); }
    // Up to `limit` visible items carrying `tag`, newest first. Up to
    // `previewLimit`, the answer comes from previews of every tag made on a
    // worker: empty until the first are ready, then the latest ready ones,
    // each time announced by previewsChanged().
    QList<MediaItem> items(const QString &tag, int limit);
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
    // Hides the listed items, or shows them all when every one is hidden
    // already: what "Hide"/"Show" does to a selection.
    Q_INVOKABLE void hideOrShow(const QStringList &ids);
    // Whether every listed item is hidden (the menu then offers "Show").
    Q_INVOKABLE bool allHidden(const QStringList &ids) const;

signals:
    void itemsChanged();
    void currentViewChanged();
    void sortFieldChanged();
    void sortDirectionChanged();
    void selectedIdsChanged();
    void selectionModeChanged();
    void tagsSearchTextChanged();
    void searchTextChanged();
    void itemTagsChanged();
    void previewsChanged();

private:
    void reconnectObservation();
    void setItems(const QList<MediaItem> &items);
    void setItemTags(const QHash<QString, QStringList> &tags);
    void updateFilteredModel();
    QStringList selectedIdList() const { return QStringList(m_selectedIds.cbegin(), m_selectedIds.cend()); }
    int selectedCount() const { return int(m_selectedIds.size()); }
    bool viewDependsOnTags() const;
    // For each position in m_items, whether the current view's search keeps
    // that item; nothing when there is no search.
    std::optional<std::vector<bool>> searchMatches() const;
    static std::vector<qsizetype> makeNameOrder(const QList<MediaItem> &items);
    QCoro::Task<> prepareNameOrder();
    // Per tag, its first `previewLimit` visible carriers in the listing's order.
    using Previews = QHash<QString, QList<MediaItem>>;
    static Previews makePreviews(const QList<MediaItem> &items, const QHash<QString, QStringList> &itemTags);
    QCoro::Task<> preparePreviews();
    // Positions in m_items of the current view's items, in display order.
    std::vector<qsizetype> filteredIndexes() const;
    // The items at those positions, in that order.
    QList<MediaItem> itemsAt(const std::vector<qsizetype> &indexes) const;
    // Positions of all of m_items in ascending order of `field`, made on
    // first use and kept while that column's values are unchanged.
    const std::vector<qsizetype> &ascendingOrder(SortField field) const;

    QList<MediaItem> m_items;
    ViewType m_currentView;
    SortField m_sortField = SortField::Date;
    SortDirection m_sortDirection = SortDirection::Desc;
    QSet<QString> m_selectedIds;
    bool m_selectionMode = false;
    QString m_tagsSearchText;
    QHash<ViewType, QString> m_searchTexts;
    // What a search compares, made on the first search after the items or
    // their tags changed: each item's folded name by its position in m_items,
    // every tag in use folded, and each item's tags as numbers in that list.
    struct SearchIndex
    {
        std::vector<QString> names;
        std::vector<QString> tags;
        std::vector<int> tagStart;  // item i's tags: tagNumbers[tagStart[i] .. tagStart[i + 1])
        std::vector<int> tagNumbers;
    };
    mutable std::optional<SearchIndex> m_searchIndex;
    // The next grid update comes from a new search: the grid is reset
    // rather than changed row by row (see MediaListModel::resetTo).
    bool m_searchChanged = false;
    QHash<QString, QStringList> m_itemTags;
    DatabaseObservation m_mediaObservation;
    std::shared_ptr<DatabaseService> m_database;

    MediaListModel m_filteredModel;
    mutable std::optional<std::vector<qsizetype>> m_dateOrder, m_nameOrder;
    quint64 m_namesGeneration = 0;  // counts the changes of the names
    QTimer m_nameOrderTimer;
    static constexpr int nameOrderDelay = 1000;  // ms
    // Positions in m_items of the rows the grid shows; none after m_items changed.
    std::optional<std::vector<qsizetype>> m_shownIndexes;
    Previews m_previews;
    bool m_previewsWanted = false;  // asked for once: kept up to date from then on
    bool m_previewsPreparing = false;
    quint64 m_previewsGeneration = 0;
};
