#pragma once

#include "store/mediaitem.h"
#include "store/tags.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class LibraryManager;
class LibraryViewModel;
class RecentTags;
class TagsViewModel;

// The tag editor's state: the selected items' current tags (common to all,
// or carried by some), the tags queued to add and to remove, suggestions as
// the user types, and the step that applies it all. Derived values follow the
// shared view models.
class TagEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList selectedIds READ selectedIds WRITE setSelectedIds NOTIFY changed)
    Q_PROPERTY(QString newTagText READ newTagText WRITE setNewTagText NOTIFY changed)
    Q_PROPERTY(QStringList tagsToAdd READ tagsToAdd NOTIFY changed)
    Q_PROPERTY(QStringList tagsToRemove READ tagsToRemoveList NOTIFY changed)
    Q_PROPERTY(QStringList commonTags READ commonTags NOTIFY changed)
    Q_PROPERTY(QStringList partialTags READ partialTags NOTIFY changed)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY changed)
    Q_PROPERTY(QList<TagInfo> filteredSuggestions READ filteredSuggestions NOTIFY changed)
    Q_PROPERTY(QStringList availableRecentTags READ availableRecentTags NOTIFY changed)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY changed)

public:
    static constexpr int maxSuggestions = 10;

    explicit TagEditor(QObject *parent = nullptr);
    TagEditor(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent, QStringList selectedIds,
              QObject *parent = nullptr);

    void setSharedState(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent);
    Q_INVOKABLE void setShared(QObject *gallery, QObject *tags, QObject *recent);

    const QStringList &selectedIds() const { return m_selectedIds; }
    void setSelectedIds(const QStringList &ids);
    const QString &newTagText() const { return m_newTagText; }
    void setNewTagText(const QString &text);
    const QStringList &tagsToAdd() const { return m_tagsToAdd; }
    const QSet<QString> &tagsToRemove() const { return m_tagsToRemove; }

    QStringList commonTags() const;
    QStringList partialTags() const;
    bool isSearching() const;
    QList<TagInfo> filteredSuggestions() const;  // at most ten
    QStringList availableRecentTags() const;
    bool hasChanges() const { return !m_tagsToAdd.isEmpty() || !m_tagsToRemove.isEmpty(); }

    Q_INVOKABLE void addNew();
    Q_INVOKABLE void queueAdd(const QString &tag);
    // A chip of a current tag: marks it for removal, or takes the mark back.
    Q_INVOKABLE void toggleRemoval(const QString &tag);
    // A chip of a queued tag: no longer to be added.
    Q_INVOKABLE void unqueueAdd(const QString &tag);
    // Additions, then removals, then dismissed(). A failure shows in the
    // library's health (LibraryHealth).
    QCoro::Task<> apply();
    Q_INVOKABLE void applyChanges();

signals:
    void changed();
    void dismissed();

private:
    QStringList tagsToRemoveList() const;
    QStringList tagsOf(const QString &id) const;

    QPointer<LibraryViewModel> m_gallery;
    QPointer<TagsViewModel> m_tags;
    QPointer<RecentTags> m_recent;
    QStringList m_selectedIds;
    QString m_newTagText;
    QStringList m_tagsToAdd;
    QSet<QString> m_tagsToRemove;
};

// What the quick tag bar does while items are selected: the five most recent
// tags as one-click actions, and which items the manage and move actions get.
class QuickTagBar : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(QStringList recentButtons READ recentButtons NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool canMove READ canMove NOTIFY changed)

public:
    static constexpr int buttons = 5;

    QuickTagBar(LibraryViewModel *gallery, TagsViewModel *tags, RecentTags *recent, LibraryManager *libraries,
                QObject *parent = nullptr);

    QStringList recentButtons() const;
    bool shown() const;    // in selection mode with something selected
    bool canMove() const;  // "Move to..." needs another library

    // Tags every selected item, remembers the tag, clears the selection.
    QCoro::Task<> applyRecentTag(QString tag);
    Q_INVOKABLE void tagSelection(const QString &tag);
    // The ids the tag editor opens with.
    Q_INVOKABLE QStringList manageIds() const;
    // The selected items in the gallery's order, for the move dialog.
    QList<MediaItem> moveItems() const;
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    QPointer<LibraryViewModel> m_gallery;
    QPointer<TagsViewModel> m_tags;
    QPointer<RecentTags> m_recent;
    QPointer<LibraryManager> m_libraries;
};
