#include "gallery/libraryviewmodel.h"

#include "shared/allocator.h"
#include "shared/collation.h"
#include "shared/permute.h"
#include "shared/searchtext.h"
#include "store/databaseservice.h"

#include <QCollator>
#include <QCoroFuture>
#include <QtConcurrent>
#include <QPointer>

#include <algorithm>

LibraryViewModel::LibraryViewModel(QObject *parent)
    : QObject(parent)
{
    // The name order and the search index are made once the deliveries
    // pause: not again for each of a burst, and not on top of the work of
    // opening a library.
    m_afterChangesTimer.setSingleShot(true);
    m_afterChangesTimer.setInterval(afterChangesDelay);
    QObject::connect(&m_afterChangesTimer, &QTimer::timeout, this, &LibraryViewModel::prepareAfterChanges);
    // The search's work runs on a thread of its own, one piece at a time,
    // beside the shared workers (the name order, the tags' previews).
    m_searchThread.setMaxThreadCount(1);
    m_searchThread.setExpiryTimeout(-1);
}

LibraryViewModel::~LibraryViewModel() = default;

namespace {

// Whether both lists have the same values of one column, row by row.
template <typename Same>
bool sameColumn(const QList<MediaItem> &a, const QList<MediaItem> &b, Same same)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

} // namespace

void LibraryViewModel::setItems(const QList<MediaItem> &items)
{
    if (m_items == items)
        return;
    // A delivery that changed flags or sizes keeps both sort orders, and
    // with the same names in the same places, the search's index.
    if (!sameColumn(m_items, items, [](const MediaItem &a, const MediaItem &b) { return a.compareFileDate(b) == 0; })) {
        m_dateOrder.reset();
        ++m_datesGeneration;
    }
    const bool sameNames = sameColumn(m_items, items, [](const MediaItem &a, const MediaItem &b) {
        return a.packedFilename() == b.packedFilename();
    });
    if (!sameNames) {
        m_nameOrder.reset();
        ++m_namesGeneration;
    }
    const bool sameSearch = sameNames && sameColumn(m_items, items, [](const MediaItem &a, const MediaItem &b) {
        return a.packedId() == b.packedId();
    });
    m_items = items;
    m_idKeys.clear();
    m_tagsRead = false;
    updatePrepared();
    if (!sameSearch)
        searchContentChanged();
    emit itemsChanged();
    updateFilteredModel();
    if (!m_nameOrder || (m_searchWanted && !m_searchIndex))
        m_afterChangesTimer.start();
    if (m_previewsWanted)
        preparePreviews();
}

void LibraryViewModel::setItemTags(const ItemTags &tags)
{
    if (m_itemTags == tags)
        return;
    m_itemTags = tags;
    searchContentChanged();
    emit itemTagsChanged();
    if (m_previewsWanted)
        preparePreviews();
    if (viewDependsOnTags() || !searchText().isEmpty())
        updateFilteredModel();
    if (m_searchWanted && !m_afterChangesTimer.isActive())
        m_afterChangesTimer.start();
}

void LibraryViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
    updatePrepared();
}

void LibraryViewModel::updatePrepared()
{
    const bool prepared = !m_loading && m_tagsRead && (m_items.isEmpty() || m_nameOrder);
    if (m_prepared == prepared)
        return;
    m_prepared = prepared;
    emit preparedChanged();
}

void LibraryViewModel::searchContentChanged()
{
    m_searchIndex.reset();
    m_matches.reset();
    ++m_searchGeneration;
}

void LibraryViewModel::prepareAfterChanges()
{
    prepareNameOrder();
    if (m_searchWanted && !m_searchIndex)
        searchIndex();
}

void LibraryViewModel::setCurrentView(const ViewType &view)
{
    if (m_currentView == view)
        return;
    const bool searchChanges = searchText() != m_searchTexts.value(view);
    m_currentView = view;
    emit currentViewChanged();
    if (searchChanges) {
        emit searchTextChanged();
        m_searchChanged = true;
    }
    clearSelection();
    updateFilteredModel();
}

void LibraryViewModel::showView(Gallery::ViewKind kind, const QString &tagName)
{
    setCurrentView(kind == ViewType::Kind::Tag ? ViewType::tag(tagName) : ViewType{kind, {}});
}

void LibraryViewModel::setSortField(SortField field)
{
    if (m_sortField == field)
        return;
    m_sortField = field;
    emit sortFieldChanged();
    updateFilteredModel();
}

void LibraryViewModel::setSortDirection(SortDirection direction)
{
    if (m_sortDirection == direction)
        return;
    m_sortDirection = direction;
    emit sortDirectionChanged();
    updateFilteredModel();
}

void LibraryViewModel::setSelectedIds(const QSet<QString> &ids)
{
    if (m_selectedIds == ids)
        return;
    m_selectedIds = ids;
    m_filteredModel.setSelectedIds(ids);
    emit selectedIdsChanged();
}

void LibraryViewModel::setSelectionMode(bool on)
{
    // Turning selection mode off always empties the selection, even when the
    // mode was already off.
    if (!on)
        setSelectedIds({});
    if (m_selectionMode == on)
        return;
    m_selectionMode = on;
    emit selectionModeChanged();
}

void LibraryViewModel::setTagsSearchText(const QString &text)
{
    if (m_tagsSearchText == text)
        return;
    m_tagsSearchText = text;
    emit tagsSearchTextChanged();
}

void LibraryViewModel::setSearchText(const QString &text)
{
    if (searchText() == text)
        return;
    if (text.isEmpty())
        m_searchTexts.remove(m_currentView);
    else
        m_searchTexts.insert(m_currentView, text);
    m_searchWanted = m_searchWanted || !text.isEmpty();
    emit searchTextChanged();
    m_searchChanged = true;
    updateFilteredModel();
}

void LibraryViewModel::setSearchPending(bool pending)
{
    if (m_searchPending == pending)
        return;
    m_searchPending = pending;
    emit searchPendingChanged();
}

QString LibraryViewModel::foldedQuery() const
{
    return foldForSearch(searchText().trimmed());
}

LibraryViewModel::Matches LibraryViewModel::matchesAtHand(const QString &query) const
{
    return m_matches && m_matches->query == query ? m_matches : nullptr;
}

LibraryViewModel::Index LibraryViewModel::makeSearchIndex(const QList<MediaItem> &items,
                                                          const ItemTags &itemTags)
{
    auto index = std::make_shared<SearchIndex>();
    index->names.reserve(size_t(items.size()));
    index->tagStart.reserve(size_t(items.size()) + 1);
    for (const QString &tag : itemTags.names())
        index->tags.push_back(foldForSearch(tag));
    for (const MediaItem &item : items) {
        index->names.push_back(foldForSearch(item.filename()));
        index->tagStart.push_back(int(index->tagNumbers.size()));
        for (const quint32 number : itemTags.numbersOf(item))
            index->tagNumbers.push_back(int(number));
    }
    index->tagStart.push_back(int(index->tagNumbers.size()));
    return index;
}

QCoro::Task<LibraryViewModel::Index> LibraryViewModel::searchIndex()
{
    if (m_searchIndex)
        co_return Index(m_searchIndex);  // a copy: QCoro 0.8's co_return moves from what it is given
    // Folding every name and tag of a large library takes a third of a
    // second: it is done on a worker, once for every search until the names
    // or tags change. A search asked for meanwhile waits for the same one.
    const quint64 generation = m_searchGeneration;
    if (!m_indexMaking.isValid() || m_indexMakingGeneration != generation) {
        m_indexMaking = QtConcurrent::run(&m_searchThread, makeSearchIndex, m_items, m_itemTags);
        m_indexMakingGeneration = generation;
    }
    QFuture<Index> making = m_indexMaking;
    QPointer<LibraryViewModel> self(this);
    Index made = co_await making;
    if (!self)
        co_return Index();
    if (m_searchGeneration == generation && !m_searchIndex)
        m_searchIndex = made;
    if (m_indexMakingGeneration == generation)
        m_indexMaking = {};  // the future would hold the index after the names or tags change
    co_return made;
}

template <typename Outdated>
std::optional<LibraryViewModel::SearchMatches> LibraryViewModel::match(const SearchIndex &index,
                                                                       const QString &query,
                                                                       const SearchMatches *previous,
                                                                       const Outdated &outdated)
{
    // The tags that match, once for all items: there are far fewer tags than items.
    std::vector<bool> tagMatches(index.tags.size());
    bool anyTag = false;
    for (size_t t = 0; t < index.tags.size(); ++t)
        anyTag |= (tagMatches[t] = index.tags[t].contains(query));
    SearchMatches found{query, std::vector<bool>(index.names.size(), false)};
    for (size_t i = 0; i < index.names.size(); ++i) {
        if (i % 4096 == 0 && outdated())
            return std::nullopt;
        // A text that contains the query contains every part of it: what
        // the shorter text did not keep, the longer one cannot.
        if (previous && !previous->kept[i])
            continue;
        // The tags first: a look-up each, cheaper than a search in the name.
        bool kept = false;
        for (int k = index.tagStart[i]; !kept && anyTag && k < index.tagStart[i + 1]; ++k)
            kept = tagMatches[size_t(index.tagNumbers[size_t(k)])];
        found.kept[i] = kept || index.names[i].contains(query);
    }
    return found;
}

std::shared_ptr<LibraryViewModel::Answer> LibraryViewModel::derive(Derivation d,
                                                                   std::shared_ptr<const std::atomic<quint64>> latest)
{
    auto answer = std::make_shared<Answer>();
    const auto outdated = [&] { return latest->load(std::memory_order_relaxed) != d.generation; };
    if (!d.order) {
        // Not made yet (a sort asked for right after the items changed):
        // made here, and kept by the GUI thread while it holds.
        answer->madeOrder = std::make_shared<const Positions>(
            d.field == SortField::Date ? makeDateOrder(d.items) : makeNameOrder(d.items));
        d.order = answer->madeOrder;
    }
    const std::vector<bool> *kept = nullptr;
    if (!d.query.isEmpty()) {
        if (d.previous && d.previous->query == d.query) {
            answer->matches = d.previous;
        } else {
            const bool narrower = d.previous && d.query.contains(d.previous->query);
            std::optional<SearchMatches> found = match(*d.index, d.query, narrower ? d.previous.get() : nullptr, outdated);
            if (!found)
                return answer;
            answer->matches = std::make_shared<const SearchMatches>(std::move(*found));
        }
        kept = &answer->matches->kept;
    }
    if (outdated())
        return answer;
    answer->shown.rows = deriveIndexes(d.items, d.itemTags, d.view, *d.order, kept, d.direction);
    if (outdated())
        return answer;
    answer->idKeys = idKeysAt(d.items, answer->shown.rows);
    answer->shown.source = std::move(d.items);
    answer->complete = true;
    return answer;
}

QCoro::Task<> LibraryViewModel::answerSearches()
{
    // One worker at a time: a change that comes while it works makes the
    // answer outdated (the worker gives up when it notices), and the loop
    // answers the latest change next. Only the answer to the latest change
    // lands, so an older text's list never replaces a newer one's.
    m_answering = true;
    QPointer<LibraryViewModel> self(this);
    while (m_searchAsked) {
        m_searchAsked = false;
        const quint64 generation = m_filterGeneration;
        const quint64 searched = m_searchGeneration;
        const QString query = foldedQuery();
        Index index;
        if (!query.isEmpty()) {
            index = co_await searchIndex();
            if (!self)
                co_return;
            if (generation != m_filterGeneration)
                continue;  // asked again if the newer change needs a worker
            if (searched != m_searchGeneration || !index) {
                m_searchAsked = true;  // the index is of older names or tags
                continue;
            }
        }
        const SortField field = m_sortField;
        const quint64 names = m_namesGeneration, dates = m_datesGeneration;
        QFuture<std::shared_ptr<Answer>> future = startDeriving(query, index, generation);
        std::shared_ptr<Answer> answer = co_await future;
        if (!self)
            co_return;
        if (answer->madeOrder) {
            if (field == SortField::Date && dates == m_datesGeneration && !m_dateOrder)
                m_dateOrder = answer->madeOrder;
            else if (field == SortField::Name && names == m_namesGeneration && !m_nameOrder)
                m_nameOrder = answer->madeOrder;
        }
        if (answer->matches && searched == m_searchGeneration)
            m_matches = answer->matches;  // a longer text typed next only checks what these kept
        if (answer->complete && generation == m_filterGeneration) {
            // A new search gives a list that may differ anywhere: the grid
            // takes it whole, without matching hundreds of thousands of rows
            // by id. A delivery while searching changes it row by row.
            if (std::exchange(m_searchChanged, false))
                m_filteredModel.resetTo(std::move(answer->shown), std::move(answer->idKeys));
            else
                m_filteredModel.apply(std::move(answer->shown));
            setSearchPending(false);
        }
    }
    m_answering = false;
}

QFuture<std::shared_ptr<LibraryViewModel::Answer>> LibraryViewModel::startDeriving(const QString &query, Index index,
                                                                                    quint64 generation)
{
    Derivation d{m_items,
                 m_itemTags,
                 m_currentView,
                 m_sortField,
                 m_sortDirection,
                 m_sortField == SortField::Date ? m_dateOrder : m_nameOrder,
                 query,
                 std::move(index),
                 m_matches,
                 generation};
    // Moved in by a lambda. Made here rather than in
    // the coroutine: made there, inside the co_await expression, GCC 12 handed
    // the worker a sort order already destroyed.
    return QtConcurrent::run(&m_searchThread, [d = std::move(d), latest = m_latestFilter]() mutable {
        return derive(std::move(d), latest);
    });
}

std::optional<MediaItem> LibraryViewModel::item(const QString &id) const
{
    if (const qsizetype i = positionOf(id); i >= 0)
        return m_items.at(i);
    return std::nullopt;
}

qsizetype LibraryViewModel::positionOf(const QString &id) const
{
    // Each item's id as a short key, in one small block, made by the first
    // lookup after a change: a walk over the items themselves would read
    // every id's text from its own place in memory, milliseconds at 200,000
    // items for each thumbnail a scrolling grid asks for.
    if (m_idKeys.size() != size_t(m_items.size())) {
        m_idKeys.clear();
        m_idKeys.reserve(size_t(m_items.size()));
        for (const MediaItem &item : m_items)
            m_idKeys.push_back(MediaListModel::idKey(item.packedId()));
    }
    const PackedText wanted(id);
    const quint32 key = MediaListModel::idKey(wanted);
    for (size_t i = 0; i < m_idKeys.size(); ++i)
        if (m_idKeys[i] == key && m_items.at(qsizetype(i)).packedId() == wanted)
            return qsizetype(i);
    return -1;
}

void LibraryViewModel::connect(std::shared_ptr<DatabaseService> database)
{
    m_database = std::move(database);
    setLoading(true);
    reconnectObservation();
}

void LibraryViewModel::reconnectObservation()
{
    if (!m_database)
        return;
    m_mediaObservation.cancel();
    // Deliveries come on this object's thread and stop with the handle, which
    // dies with this object.
    m_mediaObservation = m_database->observeMedia(this, [this](const Result<QList<MediaItem>> &value) {
        if (value) {
            setItems(*value);
            refreshTags();
        }  // else the database's failures show in the library's health
        setLoading(false);
    });
}

void LibraryViewModel::disconnect()
{
    m_mediaObservation.cancel();
    m_database.reset();
    setLoading(false);
    setItems({});
    setItemTags({});
    setSelectedIds({});
}

QCoro::Task<> LibraryViewModel::refreshTags()
{
    const std::shared_ptr<DatabaseService> database = m_database;
    if (!database)
        co_return;
    QPointer<LibraryViewModel> self(this);
    const quint64 asked = ++m_tagsAsked;
    const Result<ItemTags> tags = co_await database->getAllMediaTags();
    if (!self || m_database != database)
        co_return;  // gone, or switched to another library meanwhile
    if (tags)
        setItemTags(*tags);  // a failure shows in the library's health
    if (asked == m_tagsAsked) {
        m_tagsRead = true;
        updatePrepared();
    }
}

bool LibraryViewModel::viewDependsOnTags() const
{
    return m_currentView.kind == ViewType::Kind::Untagged || m_currentView.kind == ViewType::Kind::Tag;
}

const LibraryViewModel::Positions &LibraryViewModel::ascendingOrder(SortField field) const
{
    Order &order = field == SortField::Date ? m_dateOrder : m_nameOrder;
    if (!order)
        order = std::make_shared<const Positions>(field == SortField::Date ? makeDateOrder(m_items)
                                                                            : makeNameOrder(m_items));
    return *order;
}

LibraryViewModel::Positions LibraryViewModel::makeDateOrder(const QList<MediaItem> &items)
{
    // Dates written by the scanner are held as numbers, which compare far
    // faster than texts over a large library.
    return stableOrder<qint32>(size_t(items.size()),
                               [&](qsizetype a, qsizetype b) { return items[a].compareFileDate(items[b]) < 0; });
}

LibraryViewModel::Positions LibraryViewModel::makeNameOrder(const QList<MediaItem> &items)
{
    // The user's locale, case-sensitive, no numeric ordering.
    static thread_local QCollator collator = [] {
        QCollator c = userCollator();
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        return c;
    }();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(items.size()));
    for (const MediaItem &m : items)
        keys.push_back(collator.sortKey(m.filename()));
    return stableOrder<qint32>(keys.size(), [&](qsizetype a, qsizetype b) {
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
}

QCoro::Task<> LibraryViewModel::prepareNameOrder()
{
    // Collation keys are slow to make for a large library: the name order is
    // made on a worker after each change of the names, so that a switch to it
    // is quick. Asked for before it is ready, it is made on the spot.
    if (m_nameOrder) {
        updatePrepared();
        co_return;  // made on the spot meanwhile
    }
    const quint64 generation = m_namesGeneration;
    QPointer<LibraryViewModel> self(this);
    QFuture<Positions> future = QtConcurrent::run([items = m_items] {
        Positions order = makeNameOrder(items);
        releaseFreedMemory();  // the collation keys
        return order;
    });
    Positions made = co_await future;
    if (!self || m_namesGeneration != generation)
        co_return;
    if (!m_nameOrder)
        m_nameOrder = std::make_shared<const Positions>(std::move(made));
    updatePrepared();
}

std::vector<qsizetype> LibraryViewModel::deriveIndexes(const QList<MediaItem> &items,
                                                      const ItemTags &itemTags,
                                                      const ViewType &view, const Positions &order,
                                                      const std::vector<bool> *kept, SortDirection direction)
{
    using Kind = ViewType::Kind;
    const qsizetype tagNumber = view.kind == Kind::Tag ? itemTags.numberOf(view.tagName) : -1;
    const auto keep = [&](const MediaItem &m) {
        switch (view.kind) {
        case Kind::Home:
            return !m.hidden;
        case Kind::Videos:
            return m.hasVideo && !m.hidden;
        case Kind::Images:
            return !m.hasVideo && !m.hidden;
        case Kind::Hidden:
            return m.hidden;
        case Kind::Untagged:
            return !m.hidden && itemTags.numbersOf(m).empty();
        case Kind::Tag:
            return !m.hidden && ItemTags::includes(itemTags.numbersOf(m), tagNumber);
        case Kind::Tags:
        case Kind::GrokImport:
            break;
        }
        return false;
    };
    // The kept items in the whole library's order for the field: a stable
    // sort of all of them, so equal keys keep their delivery order. Descending
    // is the exact reverse of ascending, ties included.
    std::vector<qsizetype> shown;
    shown.reserve(order.size());
    for (const qsizetype i : order)
        if ((!kept || (*kept)[size_t(i)]) && keep(items[i]))
            shown.push_back(i);
    if (direction == SortDirection::Desc)
        std::reverse(shown.begin(), shown.end());
    return shown;
}

std::vector<qsizetype> LibraryViewModel::filteredIndexes() const
{
    const QString query = foldedQuery();
    Matches matches;
    if (!query.isEmpty()) {
        matches = matchesAtHand(query);
        if (!matches) {
            const Index index = m_searchIndex ? m_searchIndex : makeSearchIndex(m_items, m_itemTags);
            matches = std::make_shared<const SearchMatches>(*match(*index, query, nullptr, [] { return false; }));
        }
    }
    return deriveIndexes(m_items, m_itemTags, m_currentView, ascendingOrder(m_sortField),
                         matches ? &matches->kept : nullptr, m_sortDirection);
}

QList<MediaItem> LibraryViewModel::filteredItems() const
{
    return ItemsAt{m_items, filteredIndexes(), {}}.toList();
}

std::vector<quint32> LibraryViewModel::idKeysAt(const QList<MediaItem> &items, const std::vector<qsizetype> &indexes)
{
    std::vector<quint32> keys;
    keys.reserve(indexes.size());
    for (const qsizetype i : indexes)
        keys.push_back(MediaListModel::idKey(items.at(i).packedId()));
    return keys;
}

namespace {

// Calls take(numbers, item) for each visible item with tags, in the
// listing's order (newest first, as the database delivers them), until it
// says stop.
template <typename Take>
void walkTagged(const QList<MediaItem> &items, const ItemTags &itemTags, const Take &take)
{
    for (const MediaItem &item : items) {
        if (item.hidden)
            continue;
        const ItemTags::Numbers numbers = itemTags.numbersOf(item);
        if (!numbers.empty() && !take(numbers, item))
            return;
    }
}

void sortNewestFirst(QList<MediaItem> &items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const MediaItem &a, const MediaItem &b) { return a.compareFileDate(b) > 0; });
}

} // namespace

LibraryViewModel::Previews LibraryViewModel::makePreviews(const QList<MediaItem> &items,
                                                          const ItemTags &itemTags)
{
    Previews previews;
    walkTagged(items, itemTags, [&](ItemTags::Numbers numbers, const MediaItem &item) {
        for (const quint32 number : numbers) {
            QList<MediaItem> &carriers = previews[itemTags.names()[number]];
            if (carriers.size() < previewLimit
                && (carriers.isEmpty() || carriers.last().packedId() != item.packedId()))
                carriers.append(item);
        }
        return true;
    });
    return previews;
}

QCoro::Task<> LibraryViewModel::preparePreviews()
{
    // A walk over every item's tags is slow for a large library: it runs on
    // a worker, one at a time, again if the items or tags changed meanwhile.
    // Until it ends, the previous previews stay.
    m_previewsWanted = true;
    ++m_previewsGeneration;
    if (m_previewsPreparing)
        co_return;
    m_previewsPreparing = true;
    QPointer<LibraryViewModel> self(this);
    for (;;) {
        const quint64 generation = m_previewsGeneration;
        QFuture<Previews> future = QtConcurrent::run(makePreviews, m_items, m_itemTags);
        Previews made = co_await future;
        if (!self)
            co_return;
        m_previews = std::move(made);
        emit previewsChanged();
        if (generation == m_previewsGeneration)
            break;
    }
    m_previewsPreparing = false;
}

QList<MediaItem> LibraryViewModel::items(const QString &tag, int limit)
{
    QList<MediaItem> picked;
    if (limit <= previewLimit) {
        // Made after this call returns: asked for while a view reads its
        // rows, the answer must not change them under it.
        if (!m_previewsWanted) {
            m_previewsWanted = true;
            QMetaObject::invokeMethod(this, [this] { preparePreviews(); }, Qt::QueuedConnection);
        }
        picked = m_previews.value(tag).mid(0, std::max(0, limit));
    } else {
        const qsizetype number = m_itemTags.numberOf(tag);
        if (number >= 0)
            walkTagged(m_items, m_itemTags, [&](ItemTags::Numbers numbers, const MediaItem &item) {
                if (ItemTags::includes(numbers, number))
                    picked.append(item);
                return picked.size() < limit;
            });
    }
    // Picked in the listing's order, then sorted.
    sortNewestFirst(picked);
    return picked;
}

void LibraryViewModel::toggleSelection(const QString &id)
{
    QSet<QString> ids = m_selectedIds;
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedIds(ids);
}

void LibraryViewModel::selectAll()
{
    QSet<QString> ids;
    for (const MediaItem &m : shownItems())
        ids.insert(m.id());
    setSelectedIds(ids);
}

void LibraryViewModel::clearSelection()
{
    setSelectedIds({});
    setSelectionMode(false);
}

QCoro::Task<> LibraryViewModel::toggleHidden(MediaItem item)
{
    if (const std::shared_ptr<DatabaseService> database = m_database)
        co_await database->updateMediaItem(item.id(), !item.hidden);  // a failure shows in the library's health
}

void LibraryViewModel::toggleHidden(const QString &id)
{
    if (const qsizetype i = positionOf(id); i >= 0)
        toggleHidden(m_items.at(i));
}

bool LibraryViewModel::allHidden(const QStringList &ids) const
{
    if (ids.isEmpty())
        return false;
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    qsizetype found = 0;
    for (const MediaItem &item : m_items) {
        if (!wanted.contains(item.id()))
            continue;
        if (!item.hidden)
            return false;
        ++found;
    }
    return found > 0;
}

void LibraryViewModel::hideOrShow(const QStringList &ids)
{
    if (const std::shared_ptr<DatabaseService> database = m_database; database && !ids.isEmpty())
        database->setHidden(ids, !allHidden(ids));  // a failure shows in the library's health
}

void LibraryViewModel::updateFilteredModel()
{
    // Whatever a worker is answering is outdated from here on.
    m_latestFilter->store(++m_filterGeneration, std::memory_order_relaxed);
    // A new search text, or one whose matches are not made for the present
    // names and tags, is answered on a worker: matching, deriving and copying
    // the list of a large library would hold the GUI thread too long for a
    // keystroke. The grid keeps its rows until the answer comes.
    const QString query = foldedQuery();
    if (m_searchChanged || (!query.isEmpty() && !matchesAtHand(query))) {
        m_searchAsked = true;
        setSearchPending(true);
        if (!m_answering)
            answerSearches();
        return;
    }
    m_searchAsked = false;
    setSearchPending(false);
    std::vector<qsizetype> indexes = filteredIndexes();
    // The same items in another order (a new sort): the grid's rows are moved
    // by their positions, without comparing any item.
    const ItemsAt &shown = m_filteredModel.shown();
    if (shown.source.constData() == m_items.constData() && shown.source.size() == m_items.size()
        && shown.rows.size() == indexes.size()) {
        std::vector<int> rowOf(size_t(m_items.size()), -1);
        for (size_t row = 0; row < shown.rows.size(); ++row)
            rowOf[size_t(shown.rows[row])] = int(row);
        std::vector<int> oldRows;
        oldRows.reserve(indexes.size());
        for (qsizetype i : indexes) {
            if (rowOf[size_t(i)] < 0)
                break;
            oldRows.push_back(rowOf[size_t(i)]);
        }
        if (oldRows.size() == indexes.size()) {
            m_filteredModel.reorder(oldRows);
            return;
        }
    }
    m_filteredModel.apply(ItemsAt{m_items, std::move(indexes), {}});
}
