/*
 * Runs a move of media items to another library, and holds the file work that copies them and
 * deletes the originals. MoveSession keeps the items, the picked id and a state; move() resolves
 * the id against the manager's libraries, awaits the manager's moveItems() and turns the outcome
 * into a done or error state. The MoveFiles functions know nothing of the session and form two
 * passes: copyItems() reports what it copied, and deleteSources() needs that report to decide
 * which originals may go, so it has to come second.
 */
#include "library/moveitems.h"

#include "library/librarymanager.h"
#include "shared/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QHash>

MoveSession::MoveSession(LibraryManager *manager, QList<MediaItem> items, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_items(std::move(items))
{
}

void MoveSession::setTargetId(const QString &id)
{
    if (m_targetId == id)
        return;
    m_targetId = id;
    emit targetIdChanged();
}

void MoveSession::setState(const MoveState &state)
{
    // States compare member by member, so a change of the message or the result alone still emits
    // the signal.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

QList<Library> MoveSession::otherLibraries() const
{
    QList<Library> out;
    if (!m_manager)
        return out;
    // With no active library, every known one is offered.
    const std::optional<Library> &active = m_manager->activeLibrary();
    for (const Library &library : m_manager->libraries())
        if (!active || library.id != active->id)
            out.append(library);
    return out;
}

QVariantList MoveSession::targets() const
{
    QVariantList out;
    for (const Library &library : otherLibraries())
        out.append(QVariantMap{{QStringLiteral("id"), library.id},
                               {QStringLiteral("name"), library.name},
                               {QStringLiteral("path"), library.path}});
    return out;
}

void MoveSession::performMove()
{
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle,
    // so this returns when move() first suspends.
    move();
}

std::optional<Library> MoveSession::chosenTarget() const
{
    // Looked up afresh on each call, so an id whose library has since gone from the list, or has
    // become the active one, gives nothing.
    for (const Library &library : otherLibraries())
        if (library.id == m_targetId)
            return library;
    return std::nullopt;
}

QCoro::Task<> MoveSession::move()
{
    const std::optional<Library> target = chosenTarget();
    if (m_targetId.isEmpty() || !m_manager || !target)
        co_return;
    MoveState moving;
    moving.kind = MoveState::Kind::moving;
    moving.total = int(m_items.size());
    setState(moving);

    // The session can be destroyed while the move is awaited. The coroutine's locals live on in
    // its frame but the members do not, so nothing of `this` may be used after the await until
    // this pointer has been checked.
    QPointer<MoveSession> self(this);
    const Result<MoveResult> result = co_await m_manager->moveItems(m_items, *target);
    if (!self)
        co_return;
    MoveState end;
    if (result) {
        end.kind = MoveState::Kind::done;
        end.result = *result;
    } else {
        end.kind = MoveState::Kind::error;
        end.message = result.error().description();
    }
    setState(end);
}

namespace MoveFiles {

namespace {

// Copies `from` to `to` keeping the bytes and the modification time. The copy
// is written under a temporary name in the target folder and renamed into
// place when complete, so a failed copy leaves no half file behind (a later
// move would take that for the item and skip it).
VoidResult copyKeepingTime(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fail(Error{QStringLiteral("FileSystem"), int(source.error()), source.errorString() + ": " + from});
    // Read before the copy is made, to be put on the new file at the end.
    const QDateTime modified = QFileInfo(source).lastModified();
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return fail(Error{QStringLiteral("FileSystem"), int(target.error()), target.errorString() + ": " + to});
    char buffer[1 << 16];
    qint64 read;
    // A short write only ends the loop: QSaveFile remembers the write error, and commit() then
    // fails. After a failed read commit() is not called at all, and the temporary file is
    // discarded.
    while ((read = source.read(buffer, sizeof buffer)) > 0)
        if (target.write(buffer, read) != read)
            break;
    if (read < 0 || !target.commit())
        return fail(Error{QStringLiteral("FileSystem"), int(target.error()), target.errorString() + ": " + to});
    // Set after the commit, once no more writing can change the time. If the file cannot be
    // reopened the copy still counts as a success, with its time left as it is.
    QFile copied(to);
    if (copied.open(QIODevice::ReadWrite))
        copied.setFileTime(modified, QFileDevice::FileModificationTime);
    return {};
}

// Whether two files hold the same bytes.
bool sameContent(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    // Comparing sizes first settles most differing pairs without reading them. Two empty files
    // count as the same, as the loop below then never runs.
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!first.atEnd()) {
        const QByteArray x = first.read(chunk), y = second.read(chunk);
        // An empty block before the end means a failed read; without this test two failing files
        // would compare equal and loop on. A file of 150000 bytes takes three rounds: 65536, 65536
        // and 18928.
        if (x.isEmpty() || x != y)
            return false;
    }
    return true;
}

} // namespace

Result<Copied> copyItems(const QString &sourceFolder, const QString &targetFolder, const QList<ItemMetadata> &items)
{
    const QDir source(sourceFolder), target(targetFolder);
    Copied copied;
    for (const ItemMetadata &metadata : items) {
        const MediaItem &item = metadata.item;
        const QString imagePath = item.imagePath();
        // The image decides for the whole item: its video is not looked at, and with no entry in
        // `moved` its source files stay. With three items of which one image name is taken,
        // `moved` gets two entries and `skipped` is 1.
        if (QFileInfo::exists(target.filePath(imagePath))) {
            ++copied.skipped;
            continue;
        }
        if (VoidResult image = copyKeepingTime(source.filePath(imagePath), target.filePath(imagePath)); !image)
            return fail(image.error());
        // Stays false when the item has no video or the source lacks the file, so deleteSources()
        // will not try to delete one.
        bool videoInTarget = false;
        const std::optional<QString> videoPath = item.videoPath();
        if (videoPath && QFileInfo::exists(source.filePath(*videoPath))) {
            const QString from = source.filePath(*videoPath), to = target.filePath(*videoPath);
            if (!QFileInfo::exists(to)) {
                if (VoidResult video = copyKeepingTime(from, to); !video)
                    return fail(video.error());
                videoInTarget = true;
            } else {
                // A different file of that name in the target is left alone,
                // and so is the source video: it was not moved.
                videoInTarget = sameContent(from, to);
            }
        }
        copied.moved.append({item.filename(), metadata.tags, item.hidden, videoInTarget});
    }
    return copied;
}

void deleteSources(const QString &sourceFolder, const QList<ItemMetadata> &items, const QList<MovedEntry> &moved)
{
    QHash<QString, const MovedEntry *> movedByName;
    // The map points into `moved`, which must not change while it is in use.
    for (const MovedEntry &entry : moved)
        movedByName.insert(entry.filename, &entry);
    const QDir source(sourceFolder);
    for (const ItemMetadata &metadata : items) {
        // A name that was not copied gives a null pointer, and that item's files are left alone.
        const MovedEntry *entry = movedByName.value(metadata.item.filename());
        if (!entry)
            continue;
        // A source that stays (a read-only folder) loses nothing: the item is
        // then in both libraries, and the log says why.
        const auto remove = [&](const QString &name) {
            QFile file(source.filePath(name));
            if (!file.remove())
                logLine(QStringLiteral("MoveItems: could not delete the moved file %1: %2")
                            .arg(file.fileName(), file.errorString()));
        };
        remove(metadata.item.imagePath());
        if (const std::optional<QString> video = metadata.item.videoPath(); video && entry->videoInTarget)
            remove(*video);
    }
}

} // namespace MoveFiles
