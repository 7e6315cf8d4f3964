#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "gallery/medialistmodel.h"
#include "gallery/viewtype.h"
#include "store/itemtags.h"
#include "store/mediaitem.h"
#include "store/observation.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <optional>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class DatabaseService;

// The state behind the gallery: the active library's media rows as the
// database delivers them, every item's tags, the current view, its sort and
// the selection. `filteredItems` derives what the grid shows; `filteredModel`
// holds that list for QML and follows every change of it. A search is
// answered on a worker: the grid takes the answer of the latest text when it
// comes (`searchPending` until then), never an older one.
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
    // Whether the grid still shows the list from before the latest change of
    // the search (or of what it searches); false once the answer is in.
    Q_PROPERTY(bool searchPending READ searchPending NOTIFY searchPendingChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    // True from connect() until the library's first items come (or fail to).
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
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
    bool searchPending() const { return m_searchPending; }
    const ItemTags &itemTags() const { return m_itemTags; }
    MediaListModel *filteredModel() { return &m_filteredModel; }
    int itemCount() const { return int(m_items.size()); }
    bool loading() const { return m_loading; }
    // Whether the opening work on the present items is done: they came, their
    // tags were read and the name order was made. Work that can wait (the
    // library's first scan) waits for it, so that a large library does not
    // need the memory of both at once.
    bool prepared() const { return m_prepared; }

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

    // The current view's items, sorted; derived afresh on every call, on the
    // spot (the search's answer included, even while the grid waits for it).
    QList<MediaItem> filteredItems() const;
    // The same items as the grid holds them, kept up to date: positions in
    // the library's list, not derived again.
    const ItemsAt &shownItems() const { return m_filteredModel.shown(); }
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
    Q_INVOKABLE QStringList tagsOf(const QString &id) const { return m_itemTags.of(id); }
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
    void searchPendingChanged();
    void loadingChanged();
    void preparedChanged();
    void itemTagsChanged();
    void previewsChanged();

private:
    // The items' positions in a sort order: 32 bits each, as a large
    // library holds two of them.
    using Positions = std::vector<qint32>;
    using Order = std::shared_ptr<const Positions>;
    // What a search compares, made on a worker after the items or their tags
    // changed: each item's folded name by its position in the items, every
    // tag in use folded, and each item's tags as numbers in that list.
    struct SearchIndex
    {
        std::vector<QString> names;
        std::vector<QString> tags;
        std::vector<int> tagStart;  // item i's tags: tagNumbers[tagStart[i] .. tagStart[i + 1])
        std::vector<int> tagNumbers;
    };
    using Index = std::shared_ptr<const SearchIndex>;
    // For each position in the items, whether the folded `query` keeps it.
    struct SearchMatches
    {
        QString query;
        std::vector<bool> kept;
    };
    using Matches = std::shared_ptr<const SearchMatches>;
    // Everything the grid's list is derived from, as it was when asked: a
    // worker reads these shared copies while the GUI thread moves on.
    struct Derivation
    {
        QList<MediaItem> items;
        ItemTags itemTags;
        ViewType view;
        SortField field = SortField::Date;
        SortDirection direction = SortDirection::Desc;
        Order order;        // ascending by `field`; made on the worker when missing
        QString query;      // folded; empty for no search
        Index index;        // for `query`
        Matches previous;   // the last answer's matches on the same index, if any
        quint64 generation = 0;
    };
    // A worker's answer: the view's items, as positions in the items it was
    // derived from, and what it made on the way, kept when still true of them.
    struct Answer
    {
        bool complete = false;  // false: given up, a newer change came meanwhile
        ItemsAt shown;
        std::vector<quint32> idKeys;  // MediaListModel::idKey of each item's id
        Order madeOrder;
        Matches matches;
    };

    void reconnectObservation();
    void setItems(const QList<MediaItem> &items);
    void setItemTags(const ItemTags &tags);
    void updateFilteredModel();
    void setSearchPending(bool pending);
    QStringList selectedIdList() const { return QStringList(m_selectedIds.cbegin(), m_selectedIds.cend()); }
    int selectedCount() const { return int(m_selectedIds.size()); }
    bool viewDependsOnTags() const;
    QString foldedQuery() const;
    // The matches at hand for `query`, on the present index; none when they
    // are still to be made.
    Matches matchesAtHand(const QString &query) const;
    void searchContentChanged();
    void setLoading(bool loading);
    void updatePrepared();
    void prepareAfterChanges();
    static Index makeSearchIndex(const QList<MediaItem> &items, const ItemTags &itemTags);
    // The present search index, or the one being made on a worker once made;
    // null if this object went away meanwhile.
    QCoro::Task<Index> searchIndex();
    // The matches of `query`. With `previous`, the matches of a text that
    // `query` contains, only what it kept can match. Nothing when
    // `outdated` says so partway.
    template <typename Outdated>
    static std::optional<SearchMatches> match(const SearchIndex &index, const QString &query,
                                              const SearchMatches *previous, const Outdated &outdated);
    static std::shared_ptr<Answer> derive(Derivation d, std::shared_ptr<const std::atomic<quint64>> latest);
    // Starts a worker on the present state.
    QFuture<std::shared_ptr<Answer>> startDeriving(const QString &query, Index index, quint64 generation);
    // Answers the latest change of the search on a worker, one at a time,
    // until there is no newer one; each answer lands only if no change came
    // after the one it answers.
    QCoro::Task<> answerSearches();
    static Positions makeDateOrder(const QList<MediaItem> &items);
    static Positions makeNameOrder(const QList<MediaItem> &items);
    QCoro::Task<> prepareNameOrder();
    // Per tag, its first `previewLimit` visible carriers in the listing's order.
    using Previews = QHash<QString, QList<MediaItem>>;
    static Previews makePreviews(const QList<MediaItem> &items, const ItemTags &itemTags);
    QCoro::Task<> preparePreviews();
    // Positions in `items` of the view's items, in display order: those
    // `kept` (when given) and in the view, along `order` or back.
    static std::vector<qsizetype> deriveIndexes(const QList<MediaItem> &items,
                                                const ItemTags &itemTags, const ViewType &view,
                                                const Positions &order, const std::vector<bool> *kept,
                                                SortDirection direction);
    // The same for the present state, on the spot.
    std::vector<qsizetype> filteredIndexes() const;
    // The key of each one's id of the items at those positions.
    static std::vector<quint32> idKeysAt(const QList<MediaItem> &items, const std::vector<qsizetype> &indexes);
    // Positions of all of m_items in ascending order of `field`, made on
    // first use and kept while that column's values are unchanged.
    const Positions &ascendingOrder(SortField field) const;
    // The position in m_items of the item with this id, or -1.
    qsizetype positionOf(const QString &id) const;

    QList<MediaItem> m_items;
    mutable std::vector<quint32> m_idKeys;  // MediaListModel::idKey of each of m_items' ids, or empty
    ViewType m_currentView;
    SortField m_sortField = SortField::Date;
    SortDirection m_sortDirection = SortDirection::Desc;
    QSet<QString> m_selectedIds;
    bool m_selectionMode = false;
    bool m_loading = false;
    bool m_prepared = false;
    quint64 m_tagsAsked = 0;  // counts the readings of the tags
    bool m_tagsRead = false;  // the latest reading is in
    QString m_tagsSearchText;
    QHash<ViewType, QString> m_searchTexts;
    ItemTags m_itemTags;
    DatabaseObservation m_mediaObservation;
    std::shared_ptr<DatabaseService> m_database;

    MediaListModel m_filteredModel;
    mutable Order m_dateOrder, m_nameOrder;
    quint64 m_namesGeneration = 0;  // counts the changes of the names
    quint64 m_datesGeneration = 0;  // and of the dates
    // Work made once the deliveries pause: the name order, the search index.
    QTimer m_afterChangesTimer;
    static constexpr int afterChangesDelay = 1000;  // ms
    Previews m_previews;
    bool m_previewsWanted = false;  // asked for once: kept up to date from then on
    bool m_previewsPreparing = false;
    quint64 m_previewsGeneration = 0;

    // The search. The index and the last matches hold for the present names,
    // ids and tags; `m_searchGeneration` counts their changes.
    Index m_searchIndex;
    Matches m_matches;
    quint64 m_searchGeneration = 0;
    QFuture<Index> m_indexMaking;         // the index being made on a worker,
    quint64 m_indexMakingGeneration = 0;  // for this generation
    QThreadPool m_searchThread;  // the index, the matching and the list made for a search
    bool m_searchWanted = false;  // a search was typed: the index is kept ready from then on
    // Every change of what the grid shows counts one; a worker's answer to an
    // older count is dropped, and a worker gives up when it sees a newer one.
    quint64 m_filterGeneration = 0;
    std::shared_ptr<std::atomic<quint64>> m_latestFilter = std::make_shared<std::atomic<quint64>>(0);
    bool m_searchChanged = false;  // the next answer comes from a new search text: the grid is reset
    bool m_searchPending = false;
    bool m_searchAsked = false;  // a change waits for a worker's answer
    bool m_answering = false;    // answerSearches() is running
};
