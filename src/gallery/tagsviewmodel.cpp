/*
 * Keeps the observed tag list and the recently applied tags, and filters and sorts tags for
 * display. Database results reach the list through the observation set up in connect(), which
 * stores a good result and otherwise records the error text; addTags() only writes and leaves the
 * list to that observation. The recent tags live in memory and go to QSettings in save(), under
 * the key of the library id set at that moment.
 */
#include "gallery/tagsviewmodel.h"

#include "shared/collation.h"
#include "store/databaseservice.h"

#include <QCollator>
#include <QCoroFuture>
#include <QSettings>

#include <algorithm>

TagsViewModel::TagsViewModel(QObject *parent)
    : QObject(parent)
{
}

void TagsViewModel::setTags(const QList<TagInfo> &tags)
{
    if (m_tags == tags)
        return;
    m_tags = tags;
    emit tagsChanged();
}

void TagsViewModel::connect(std::shared_ptr<DatabaseService> database)
{
    m_database = std::move(database);
    m_observation = m_database->observeTags(this, [this](const Result<QList<TagInfo>> &tags) {
        if (tags) {
            setTags(*tags);
        } else if (m_error != tags.error().description()) {
            m_error = tags.error().description();
            emit errorChanged();
        }
    });
}

void TagsViewModel::disconnect()
{
    // The observation is cancelled before the list is emptied, as a result arriving afterwards
    // would fill it again.
    m_observation.cancel();
    m_database.reset();
    setTags({});
}

QCoro::Task<> TagsViewModel::addTags(QStringList ids, QStringList tags)
{
    // The local copy keeps the service alive across the wait, even when disconnect() drops the
    // member meanwhile. Without a database nothing happens.
    if (const std::shared_ptr<DatabaseService> database = m_database)
        co_await database->bulkUpdateTags(ids, TagAction::add, tags);  // a failure shows in the library's health
}

RecentTags::RecentTags(QObject *parent)
    : QObject(parent)
{
}

void RecentTags::setTags(const QStringList &tags)
{
    if (m_tags == tags)
        return;
    m_tags = tags;
    emit tagsChanged();
}

void RecentTags::setLibraryId(const QString &id)
{
    if (m_libraryId == id)
        return;
    m_libraryId = id;
    emit libraryIdChanged();
}

QString RecentTags::key(const QString &libraryId)
{
    return libraryId.isEmpty() ? QStringLiteral("recentTags") : QStringLiteral("recentTags.") + libraryId;
}

QStringList RecentTags::stored(const QString &libraryId)
{
    return QSettings().value(key(libraryId)).toStringList();
}

void RecentTags::save(const QStringList &applied)
{
    QStringList tags = m_tags;
    // Walking backwards while prepending leaves the applied tags in their own order: with b, c
    // remembered and a, b applied, b is put in front, then a before it, giving a, b, c. Removing
    // first keeps a tag from appearing twice.
    for (auto it = applied.crbegin(); it != applied.crend(); ++it) {
        tags.removeAll(*it);
        tags.prepend(*it);
    }
    if (tags.size() > limit)
        tags.resize(limit);
    setTags(tags);
    QSettings().setValue(key(m_libraryId), m_tags);
}

QList<TagInfo> TagGrid::filteredAndSorted(const QList<TagInfo> &tags, const QString &searchText, SortField sort)
{
    // Trimmed of the same white space as the tag editor trims.
    const QString query = searchText.trimmed().toLower();

    QList<TagInfo> result;
    for (const TagInfo &tag : tags)
        if (query.isEmpty() || tag.name.contains(query))
            result.append(tag);

    if (sort == SortField::Name) {
        const QCollator collator = userCollator();
        std::stable_sort(result.begin(), result.end(),
                         [&](const TagInfo &a, const TagInfo &b) { return collator.compare(a.name, b.name) < 0; });
    } else {
        std::stable_sort(result.begin(), result.end(),
                         [](const TagInfo &a, const TagInfo &b) { return a.latestDate > b.latestDate; });
    }
    return result;
}
