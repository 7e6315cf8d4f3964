/*
 * Collects tag edits for a set of selected items and writes them out in one go, and offers quick
 * tagging of the gallery's current selection. TagEditor queues additions and removals in memory
 * and works out its lists afresh from the shared gallery, tags and recent tags on each call; one
 * `changed` signal covers them all. Nothing reaches the store until `apply` runs, which sends
 * additions, then removals, then emits `dismissed`. QuickTagBar has no queue: picking a recent tag
 * adds it at once and then clears the selection. Both write through coroutines, so objects may be
 * gone when a wait ends.
 */
#include "gallery/tageditor.h"

#include "gallery/libraryviewmodel.h"
#include "gallery/tagsviewmodel.h"
#include "library/librarymanager.h"
#include "store/databaseservice.h"

#include <QCoroFuture>

#include <algorithm>

namespace {

// The form in which typed text is both searched for and queued, so " Beach " and "beach" count as
// one tag.
QString trimmedLower(const QString &text)
{
    return text.trimmed().toLower();
}

} // namespace

TagEditor::TagEditor(QObject *parent)
    : QObject(parent)
{
}

TagEditor::TagEditor(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent, QStringList selectedIds,
                     QObject *parent)
    : QObject(parent)
    , m_selectedIds(std::move(selectedIds))
{
    setSharedState(gallery, tags, recent);
}

void TagEditor::setSharedState(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent)
{
    m_gallery = gallery;
    m_tags = tags;
    m_recent = recent;
    // Derived values follow the shared state.
    QObject::connect(gallery, &LibraryViewModel::itemTagsChanged, this, &TagEditor::changed);
    QObject::connect(tags, &TagsViewModel::tagsChanged, this, &TagEditor::changed);
    QObject::connect(recent, &RecentTags::tagsChanged, this, &TagEditor::changed);
    emit changed();
}

void TagEditor::setShared(QObject *gallery, QObject *tags, QObject *recent)
{
    setSharedState(qobject_cast<LibraryViewModel *>(gallery), qobject_cast<TagsViewModel *>(tags),
                   qobject_cast<RecentTags *>(recent));
}

void TagEditor::setSelectedIds(const QStringList &ids)
{
    if (m_selectedIds == ids)
        return;
    m_selectedIds = ids;
    emit changed();
}

void TagEditor::setNewTagText(const QString &text)
{
    if (m_newTagText == text)
        return;
    m_newTagText = text;
    emit changed();
}

QStringList TagEditor::tagsOf(const QString &id) const
{
    return m_gallery ? m_gallery->itemTags().of(id) : QStringList();
}

// Intersects the tag lists of all selected items, starting from the first. Items tagged {beach,
// sun} and {sun, sea} give {sun}. When the gallery holds no entry for the first id, the result is
// empty without looking at the others.
QStringList TagEditor::commonTags() const
{
    if (m_selectedIds.isEmpty() || !m_gallery || !m_gallery->itemTags().contains(m_selectedIds.first()))
        return {};
    const QStringList first = tagsOf(m_selectedIds.first());
    QSet<QString> common(first.cbegin(), first.cend());
    for (qsizetype i = 1; i < m_selectedIds.size(); ++i) {
        const QStringList tags = tagsOf(m_selectedIds[i]);
        common.intersect(QSet<QString>(tags.cbegin(), tags.cend()));
    }
    QStringList sorted(common.cbegin(), common.cend());
    // A QSet has no fixed order, so without sorting the tags could change places between calls.
    std::sort(sorted.begin(), sorted.end());  // plain string order
    return sorted;
}

// The union of all tags less the common ones: {beach, sun} and {sun, sea} give beach and sea. With
// a single item no tag can be partial, hence the early return.
QStringList TagEditor::partialTags() const
{
    if (m_selectedIds.size() < 2)
        return {};
    QSet<QString> all;
    for (const QString &id : m_selectedIds)
        for (const QString &tag : tagsOf(id))
            all.insert(tag);
    for (const QString &tag : commonTags())
        all.remove(tag);
    QStringList sorted(all.cbegin(), all.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool TagEditor::isSearching() const
{
    return !m_newTagText.trimmed().isEmpty();
}

QList<TagInfo> TagEditor::filteredSuggestions() const
{
    const QString query = trimmedLower(m_newTagText);
    if (query.isEmpty() || !m_tags)
        return {};
    // Computed once ahead of the loop, since each call goes through the tags of the whole
    // selection again.
    const QStringList common = commonTags(), partial = partialTags();
    QList<TagInfo> out;
    for (const TagInfo &tag : m_tags->tags()) {
        // Tested before a tag is looked at, so the list stops at `maxSuggestions` matches, taken
        // in the order of the tag list.
        if (out.size() == maxSuggestions)
            break;
        if (tag.name.contains(query) && !m_tagsToAdd.contains(tag.name) && !common.contains(tag.name)
            && !partial.contains(tag.name))
            out.append(tag);
    }
    return out;
}

// Tags queued for removal stay hidden here too, as the items still carry them until the changes
// are applied.
QStringList TagEditor::availableRecentTags() const
{
    if (!m_recent)
        return {};
    const QStringList common = commonTags(), partial = partialTags();
    QStringList out;
    for (const QString &tag : m_recent->tags())
        if (!m_tagsToAdd.contains(tag) && !common.contains(tag) && !partial.contains(tag))
            out.append(tag);
    return out;
}

QStringList TagEditor::tagsToRemoveList() const
{
    QStringList sorted(m_tagsToRemove.cbegin(), m_tagsToRemove.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void TagEditor::addNew()
{
    const QString tag = trimmedLower(m_newTagText);
    if (!tag.isEmpty())
        queueAdd(tag);  // which also empties the field
}

// Queuing a tag for addition cancels its pending removal. The tag is taken as given; `addNew`
// normalises typed text beforehand. `changed` is emitted even for a tag already queued, because
// the text field is emptied as well.
void TagEditor::queueAdd(const QString &tag)
{
    m_tagsToRemove.remove(tag);
    if (!m_tagsToAdd.contains(tag))
        m_tagsToAdd.append(tag);
    m_newTagText.clear();
    emit changed();
}

void TagEditor::toggleRemoval(const QString &tag)
{
    // `remove` returns false when the tag was not in the set, so a first call marks it and a
    // second unmarks it.
    if (!m_tagsToRemove.remove(tag))
        m_tagsToRemove.insert(tag);
    emit changed();
}

void TagEditor::unqueueAdd(const QString &tag)
{
    if (m_tagsToAdd.removeAll(tag) > 0)
        emit changed();
}

QCoro::Task<> TagEditor::apply()
{
    QPointer<TagEditor> self(this);
    // Copied before the first wait: the editor may be destroyed or edited while the store works,
    // and nothing below reads its members again.
    const QStringList ids = m_selectedIds, toAdd = m_tagsToAdd, toRemove = tagsToRemoveList();
    const QPointer<TagsViewModel> tags = m_tags;
    const QPointer<RecentTags> recent = m_recent;
    if (!toAdd.isEmpty() && tags) {
        co_await tags->addTags(ids, toAdd);
        if (recent)
            recent->save(toAdd);  // also when the add failed
    }
    // `tags` is tested again because it may have been destroyed during the wait above.
    if (!toRemove.isEmpty() && tags && tags->database())
        co_await tags->database()->bulkUpdateTags(ids, TagAction::remove, toRemove);
    // Emitted also when nothing was queued, provided the editor still exists.
    if (self)
        emit dismissed();
}

void TagEditor::applyChanges()
{
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    apply();
}

QuickTagBar::QuickTagBar(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent,
                         LibraryManager *libraries, QObject *parent)
    : QObject(parent)
    , m_gallery(gallery)
    , m_tags(tags)
    , m_recent(recent)
    , m_libraries(libraries)
{
    // `m_tags` is not connected, since no value read from the bar depends on it.
    QObject::connect(gallery, &LibraryViewModel::selectedIdsChanged, this, &QuickTagBar::changed);
    QObject::connect(gallery, &LibraryViewModel::selectionModeChanged, this, &QuickTagBar::changed);
    QObject::connect(recent, &RecentTags::tagsChanged, this, &QuickTagBar::changed);
    QObject::connect(libraries, &LibraryManager::librariesChanged, this, &QuickTagBar::changed);
}

QStringList QuickTagBar::recentButtons() const
{
    return m_recent ? m_recent->tags().mid(0, buttons) : QStringList();
}

bool QuickTagBar::shown() const
{
    return m_gallery && m_gallery->selectionMode() && !m_gallery->selectedIds().isEmpty();
}

bool QuickTagBar::canMove() const
{
    return m_libraries && m_libraries->libraries().size() >= 2;
}

// `tag` is taken by value because a reference could dangle once the coroutine is suspended.
QCoro::Task<> QuickTagBar::applyRecentTag(QString tag)
{
    if (!m_gallery || !m_tags)
        co_return;
    const QPointer<LibraryViewModel> gallery = m_gallery;
    const QPointer<RecentTags> recent = m_recent;
    // The ids are fixed before the wait, so a later change of selection does not alter which items
    // get the tag.
    const QStringList ids = manageIds();
    const QStringList applied(tag);  // (GCC 12 rejects braced lists in coroutines)
    co_await m_tags->addTags(ids, applied);
    if (recent)
        recent->save(applied);
    if (gallery)
        gallery->clearSelection();
}

void QuickTagBar::tagSelection(const QString &tag)
{
    applyRecentTag(tag);
}

QStringList QuickTagBar::manageIds() const
{
    return m_gallery ? QStringList(m_gallery->selectedIds().cbegin(), m_gallery->selectedIds().cend())
                     : QStringList();
}

// Walks the shown items, so the result follows the gallery's order and leaves out selected ids
// that are not shown; it can be shorter than `manageIds`.
QList<MediaItem> QuickTagBar::moveItems() const
{
    QList<MediaItem> out;
    if (!m_gallery)
        return out;
    for (const MediaItem &item : m_gallery->shownItems())
        if (m_gallery->selectedIds().contains(item.id()))
            out.append(item);
    return out;
}

void QuickTagBar::clear()
{
    if (m_gallery)
        m_gallery->clearSelection();
}
