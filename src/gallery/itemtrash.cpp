/*
 * Runs moves to the trash and their undo as coroutines, one at a time, and publishes their
 * progress, offer and errors as properties. A successful trash() hands the record of what was
 * moved to offerUndo(), which keeps it until restore() uses it or withdrawUndo() drops it on a
 * timeout, a dismissal or a change of library. The busy flag is set before the first wait and
 * refuses a second operation meanwhile. After each wait the object may be gone, so that is checked
 * before any member is touched.
 */
#include "gallery/itemtrash.h"

#include "gallery/libraryviewmodel.h"
#include "library/librarymanager.h"
#include "library/scannerservice.h"

#include <QSet>

namespace {

QString movedMessage(qsizetype count)
{
    return count == 1 ? QStringLiteral("Moved 1 item to the Trash.")
                      : QStringLiteral("Moved %1 items to the Trash.").arg(count);
}

} // namespace

ItemTrash::ItemTrash(LibraryManager *manager, LibraryViewModel *viewModel, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_viewModel(viewModel)
{
    m_undoTimer.setSingleShot(true);
    connect(&m_undoTimer, &QTimer::timeout, this, &ItemTrash::withdrawUndo);
    // Undo puts items back into the library they came from: once another
    // one is active (or this one at another folder), it is no longer offered.
    connect(manager, &LibraryManager::activeLibraryChanged, this, [this] {
        if (m_undo && (m_manager->activeLibraryId() != m_undoLibraryId || activeFolder() != m_undo->folder))
            withdrawUndo();
    });
}

QString ItemTrash::activeFolder() const
{
    return m_manager && m_manager->scanner() ? m_manager->scanner()->mediaDirectory() : QString();
}

// The result follows the library's order, not that of the ids; repeated ids count once and unknown
// ones drop out.
QList<MediaItem> ItemTrash::itemsWithIds(const QStringList &ids) const
{
    QList<MediaItem> items;
    if (!m_viewModel || ids.isEmpty())
        return items;
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    for (const MediaItem &item : m_viewModel->items())
        if (wanted.contains(item.id()))
            items.append(item);
    return items;
}

QVariantMap ItemTrash::describe(const QStringList &ids) const
{
    const QList<MediaItem> items = itemsWithIds(ids);
    const QString folder = activeFolder();
    // Without an active folder the files count as 0, though the items are still counted.
    const qsizetype files = folder.isEmpty() ? 0 : filesToTrash(folder, items).size();
    return {{QStringLiteral("items"), int(items.size())}, {QStringLiteral("files"), int(files)}};
}

void ItemTrash::moveToTrash(const QStringList &ids)
{
    trash(ids);  // runs on by itself
}

void ItemTrash::undo()
{
    restore();  // runs on by itself
}

QCoro::Task<> ItemTrash::trash(QStringList ids)
{
    if (m_busy || !m_manager)
        co_return;
    const QList<MediaItem> items = itemsWithIds(ids);
    if (items.isEmpty())
        co_return;
    setBusy(true);
    setErrorMessage(QString());
    // Taken before the wait, to tell afterwards whether the same library is still active.
    const QString libraryId = m_manager->activeLibraryId();
    QPointer<ItemTrash> self(this);
    const Result<TrashedItems> trashed = co_await trashItems(m_manager->database(), m_manager->scanner(), items);
    if (!self)
        co_return;
    setBusy(false);
    if (!trashed) {
        // An earlier undo offer is left alone by a failed move and runs out on its own timer.
        setErrorMessage(trashed.error().message);
        co_return;
    }
    // Another library opened meanwhile: the items are gone from theirs, and
    // the undo would not find it.
    if (trashed->rows.isEmpty() || !m_manager || m_manager->activeLibraryId() != libraryId
        || activeFolder() != trashed->folder)
        co_return;
    if (m_viewModel)
        m_viewModel->clearSelection();
    offerUndo(*trashed, libraryId);
}

QCoro::Task<> ItemTrash::restore()
{
    if (m_busy || !m_undo || !m_manager)
        co_return;
    // Copied first, because withdrawUndo() clears the record. The offer goes before the work
    // starts, so it cannot be taken twice or time out halfway; a failed undo does not bring it
    // back.
    const TrashedItems trashed = *m_undo;
    withdrawUndo();
    setBusy(true);
    setErrorMessage(QString());
    QPointer<ItemTrash> self(this);
    const VoidResult restored = co_await restoreTrashed(m_manager->database(), m_manager->scanner(), trashed);
    if (!self)
        co_return;
    setBusy(false);
    if (!restored)
        setErrorMessage(restored.error().message);
}

void ItemTrash::dismissError()
{
    setErrorMessage(QString());
}

void ItemTrash::dismissUndo()
{
    withdrawUndo();
}

void ItemTrash::offerUndo(TrashedItems trashed, QString libraryId)
{
    const qsizetype count = trashed.rows.size();
    // Read before the record is replaced: a second move while an offer stands leaves canUndo true,
    // so no change is signalled. The timer starts afresh, giving the newer move its full window,
    // and the older one can no longer be undone.
    const bool had = m_undo.has_value();
    m_undo = std::move(trashed);
    m_undoLibraryId = std::move(libraryId);
    m_undoTimer.start(m_undoWindow);
    setUndoMessage(movedMessage(count));
    if (!had)
        emit canUndoChanged();
}

// May be called with no offer standing, in which case canUndoChanged stays silent. It touches no
// files, only the record.
void ItemTrash::withdrawUndo()
{
    m_undoTimer.stop();
    setUndoMessage(QString());
    if (!m_undo)
        return;
    m_undo.reset();
    m_undoLibraryId.clear();
    emit canUndoChanged();
}

void ItemTrash::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ItemTrash::setUndoMessage(const QString &message)
{
    if (m_undoMessage == message)
        return;
    m_undoMessage = message;
    emit undoMessageChanged();
}

// Both operations empty the message when they start, so the same failure twice in a row is still
// signalled the second time.
void ItemTrash::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
