#pragma once

#include "store/observation.h"
#include "store/tags.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>

class DatabaseService;

// The active library's tags with their counts, kept live by observing the
// tag table, and the one bulk operation that adds tags to items.
class TagsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(QList<TagInfo> tags READ tags NOTIFY tagsChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit TagsViewModel(QObject *parent = nullptr);

    const QList<TagInfo> &tags() const { return m_tags; }
    const QString &error() const { return m_error; }  // empty: none
    const std::shared_ptr<DatabaseService> &database() const { return m_database; }

    void connect(std::shared_ptr<DatabaseService> database);
    void disconnect();
    // Adds the tags to the items; a failure shows in the library's health
    // (LibraryHealth), where every database failure goes. The list follows
    // through the observation.
    QCoro::Task<> addTags(QStringList ids, QStringList tags);

signals:
    void tagsChanged();
    void errorChanged();

private:
    void setTags(const QList<TagInfo> &tags);

    QList<TagInfo> m_tags;
    QString m_error;
    DatabaseObservation m_observation;
    std::shared_ptr<DatabaseService> m_database;
};

// The last ten tags the user applied in one library, most recent first, kept
// in the user defaults under "recentTags." + the library's id.
class RecentTags : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString libraryId READ libraryId WRITE setLibraryId NOTIFY libraryIdChanged)

public:
    static constexpr int limit = 10;

    explicit RecentTags(QObject *parent = nullptr);

    const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &tags);
    const QString &libraryId() const { return m_libraryId; }  // empty: none
    void setLibraryId(const QString &id);

    // The user-defaults key of a library's list ("recentTags" without one).
    static QString key(const QString &libraryId);
    // The list stored for a library; empty when there is none.
    static QStringList stored(const QString &libraryId);

    // Puts the applied tags in front, in their order, keeps ten, and stores
    // the list.
    Q_INVOKABLE void save(const QStringList &applied);

signals:
    void tagsChanged();
    void libraryIdChanged();

private:
    QStringList m_tags;
    QString m_libraryId;
};

// How the tag grid orders and presents the tags.
namespace TagGrid {
Q_NAMESPACE
QML_ELEMENT
enum class SortField { Name, Date };
Q_ENUM_NS(SortField)
enum class ViewMode { Grid, List };
Q_ENUM_NS(ViewMode)

// The tags whose names contain the search text (trimmed, lower-cased), sorted
// by name (the user's locale) or by when they were last attached (newest
// first); equal ones keep the list's order.
QList<TagInfo> filteredAndSorted(const QList<TagInfo> &tags, const QString &searchText, SortField sort);
} // namespace TagGrid

using TagSortField = TagGrid::SortField;
using TagViewMode = TagGrid::ViewMode;
