#include "gallery/libraryviewmodel.h"

#include "shared/collation.h"
#include "store/databaseservice.h"

#include <QCollator>
#include <QCoroFuture>
#include <QPointer>

#include <algorithm>

LibraryViewModel::LibraryViewModel(QObject *parent)
    : QObject(parent)
{
}

LibraryViewModel::~LibraryViewModel() = default;

void LibraryViewModel::setItems(const QList<MediaItem> &items)
{
    if (m_items == items)
        return;
    m_items = items;
    m_previews.reset();
    emit itemsChanged();
    updateFilteredModel();
}

void LibraryViewModel::setItemTags(const QHash<QString, QStringList> &tags)
{
    if (m_itemTags == tags)
        return;
    m_itemTags = tags;
    m_previews.reset();
    emit itemTagsChanged();
    if (viewDependsOnTags())
        updateFilteredModel();
}

void LibraryViewModel::setError(const QString &error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}

void LibraryViewModel::setCurrentView(const ViewType &view)
{
    if (m_currentView == view)
        return;
    m_currentView = view;
    emit currentViewChanged();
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

std::optional<MediaItem> LibraryViewModel::item(const QString &id) const
{
    for (const MediaItem &item : m_items)
        if (item.id == id)
            return item;
    return std::nullopt;
}

void LibraryViewModel::connect(std::shared_ptr<DatabaseService> database)
{
    m_database = std::move(database);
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
        if (!value) {
            setError(value.error().description());
            return;
        }
        setItems(*value);
        refreshTags();
    });
}

void LibraryViewModel::disconnect()
{
    m_mediaObservation.cancel();
    m_database.reset();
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
    const Result<QHash<QString, QStringList>> tags = co_await database->getAllMediaTags();
    if (!self || m_database != database)
        co_return;  // gone, or switched to another library meanwhile
    if (tags)
        setItemTags(*tags);
    else
        setError(tags.error().description());
}

bool LibraryViewModel::viewDependsOnTags() const
{
    return m_currentView.kind == ViewType::Kind::Untagged || m_currentView.kind == ViewType::Kind::Tag;
}

QCollatorSortKey LibraryViewModel::nameKey(const QString &filename) const
{
    auto it = m_nameKeys.find(filename);
    if (it == m_nameKeys.end()) {
        // The user's locale, case-sensitive, no numeric ordering.
        static thread_local QCollator collator = [] {
            QCollator c = userCollator();
            c.setCaseSensitivity(Qt::CaseSensitive);
            c.setNumericMode(false);
            return c;
        }();
        it = m_nameKeys.insert(filename, collator.sortKey(filename));
    }
    return *it;
}

namespace {

// "2025-03-07T14:05:09Z" as the number 20250307140509, which orders as the
// text does; -1 for a text of another form.
qint64 dateKey(const QString &text)
{
    static constexpr char form[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != qsizetype(sizeof form - 1))
        return -1;
    qint64 key = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (form[i] != 'd') {
            if (c != char16_t(form[i]))
                return -1;
        } else if (c < u'0' || c > u'9') {
            return -1;
        } else {
            key = key * 10 + (c - u'0');
        }
    }
    return key;
}

} // namespace

QList<MediaItem> LibraryViewModel::filteredItems() const
{
    using Kind = ViewType::Kind;
    const auto untagged = [&](const MediaItem &m) {
        const auto it = m_itemTags.constFind(m.id);
        return it == m_itemTags.cend() || it->isEmpty();
    };
    const auto keep = [&](const MediaItem &m) {
        switch (m_currentView.kind) {
        case Kind::Home:
            return !m.hidden;
        case Kind::Videos:
            return m.hasVideo && !m.hidden;
        case Kind::Images:
            return !m.hasVideo && !m.hidden;
        case Kind::Hidden:
            return m.hidden;
        case Kind::Untagged:
            return !m.hidden && untagged(m);
        case Kind::Tag:
            return !m.hidden && m_itemTags.value(m.id).contains(m_currentView.tagName);
        case Kind::Tags:
        case Kind::GrokImport:
            break;
        }
        return false;
    };

    // Sort positions, not whole items; then build the list once.
    std::vector<const MediaItem *> kept;
    kept.reserve(size_t(m_items.size()));
    for (const MediaItem &m : m_items)
        if (keep(m))
            kept.push_back(&m);

    if (m_sortField == SortField::Date) {
        // Dates written by the scanner compare as numbers, far faster than as
        // texts over a large library; any other form compares as text.
        std::vector<std::pair<qint64, const MediaItem *>> keyed;
        keyed.reserve(kept.size());
        for (const MediaItem *m : kept) {
            const qint64 key = dateKey(m->fileDate);
            if (key < 0)
                break;
            keyed.emplace_back(key, m);
        }
        if (keyed.size() == kept.size()) {
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            for (size_t i = 0; i < keyed.size(); ++i)
                kept[i] = keyed[i].second;
        } else {
            std::stable_sort(kept.begin(), kept.end(),
                             [](const MediaItem *a, const MediaItem *b) { return a->fileDate < b->fileDate; });
        }
    } else {
        // Keys are copied (they are shared, so cheaply): the cache may grow
        // while they are gathered, which moves its entries.
        std::vector<std::pair<QCollatorSortKey, const MediaItem *>> keyed;
        keyed.reserve(kept.size());
        for (const MediaItem *m : kept)
            keyed.emplace_back(nameKey(m->filename), m);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
        for (size_t i = 0; i < keyed.size(); ++i)
            kept[i] = keyed[i].second;
    }
    // Descending is the exact reverse of ascending, ties included.
    if (m_sortDirection == SortDirection::Desc)
        std::reverse(kept.begin(), kept.end());

    QList<MediaItem> result;
    result.reserve(qsizetype(kept.size()));
    for (const MediaItem *m : kept)
        result.append(*m);
    return result;
}

QList<MediaItem> LibraryViewModel::items(const QString &tag, int limit) const
{
    // The items are picked in the listing's order (newest first, as the
    // database delivers them), then sorted; one hash lookup per item.
    const auto walk = [this](const auto &take) {
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items[i].hidden)
                continue;
            const auto it = m_itemTags.constFind(m_items[i].id);
            if (it != m_itemTags.cend() && !take(*it, i))
                return;
        }
    };
    QList<qsizetype> indexes;
    if (limit <= previewLimit) {
        if (!m_previews) {
            m_previews.emplace();
            walk([this](const QStringList &tags, qsizetype i) {
                for (const QString &name : tags) {
                    QList<qsizetype> &carriers = (*m_previews)[name];
                    if (carriers.size() < previewLimit && (carriers.isEmpty() || carriers.last() != i))
                        carriers.append(i);
                }
                return true;
            });
        }
        indexes = m_previews->value(tag).mid(0, std::max(0, limit));
    } else {
        walk([&](const QStringList &tags, qsizetype i) {
            if (tags.contains(tag))
                indexes.append(i);
            return indexes.size() < limit;
        });
    }
    QList<MediaItem> picked;
    picked.reserve(indexes.size());
    for (qsizetype i : indexes)
        picked.append(m_items[i]);
    std::stable_sort(picked.begin(), picked.end(),
                     [](const MediaItem &a, const MediaItem &b) { return a.fileDate > b.fileDate; });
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
    for (const MediaItem &m : filteredItems())
        ids.insert(m.id);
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
        co_await database->updateMediaItem(item.id, !item.hidden);  // a failure is silent
}

void LibraryViewModel::toggleHidden(const QString &id)
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&](const MediaItem &m) { return m.id == id; });
    if (it != m_items.cend())
        toggleHidden(*it);
}

void LibraryViewModel::updateFilteredModel()
{
    m_filteredModel.apply(filteredItems());
}
