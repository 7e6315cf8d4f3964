/*
 * Collects failures of the active library, sorts them into kinds of problem and publishes the most
 * serious one. Reports may come from any thread: the function made by reporter() or
 * checkReporter() hands them to post(), which queues them to this object's thread, where apply()
 * files them by source and update() works out the message, the path and the recheck timer. Because
 * the maps are changed only there, they need no lock. The reporters carry the generation current
 * when they were made, so reset() has to come before they are created.
 */
#include "library/libraryhealth.h"

#include "library/scannerservice.h"
#include "shared/log.h"

#include <QFile>
#include <QPointer>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Asks with the process's real user and group IDs; any failure of the call counts as not writable.
bool folderIsWritable(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

bool onReadOnlyFileSystem(const QString &folder)
{
    struct statvfs fs{};
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY);
}

} // namespace

LibraryHealth::LibraryHealth(QObject *parent)
    : QObject(parent)
{
    // Only the interval is set here; update() starts the timer with the first problem and stops it
    // when none is left.
    m_recheckTimer.setInterval(recheckInterval);
    connect(&m_recheckTimer, &QTimer::timeout, this, [this] {
        if (m_recheck)
            m_recheck();
    });
}

LibraryHealth::Problem LibraryHealth::classify(const Error &error, const QString &folder)
{
    if (error.domain == QLatin1String("SQLite")) {
        // Has to come before the mask below: 1032 is 8 + 4 * 256, so its low byte is 8 and it
        // would be taken for a read-only library.
        if (error.code == 1032)  // SQLITE_READONLY_DBMOVED: the folder was renamed or deleted under it
            return Problem::missingFolder;
        // SQLite's extended codes keep the primary code in the low byte: 266, a failed read, is 10
        // + 256 and is handled as 10.
        switch (error.code & 0xff) {
        case 8:  // SQLITE_READONLY
            return Problem::readOnly;
        case 13:  // SQLITE_FULL
            return Problem::diskFull;
        case 11:  // SQLITE_CORRUPT
        case 26:  // SQLITE_NOTADB
            return Problem::damaged;
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
            return Problem::busy;
        case 14:  // SQLITE_CANTOPEN: the journal beside the index cannot be made
        case 10:  // SQLITE_IOERR
            // These two codes do not tell the cause, so the folder itself is asked, as it is at
            // this moment rather than when the error arose.
            if (onReadOnlyFileSystem(folder) || !folderIsWritable(folder))
                return Problem::readOnly;
            return Problem::failed;
        default:
            return Problem::failed;
        }
    }
    // The codes of this domain are compared with errno values.
    if (error.domain == QLatin1String("FileSystem")) {
        switch (error.code) {
        case EROFS:
            return Problem::readOnly;
        case ENOSPC:
        case EDQUOT:
            return Problem::diskFull;
        case ENOENT:
        case ENOTDIR:
            return Problem::missingFolder;
        case EACCES:
        case EPERM:
        case EIO:
        case ESTALE:
            return Problem::unreadableFolder;
        default:
            return Problem::failed;
        }
    }
    // Recognised by comparing with the error built for the same folder, so `folder` must be the
    // one the scanner was given.
    if (error == ScannerService::folderReplaced(folder))
        return Problem::missingFolder;
    return Problem::failed;
}

QString LibraryHealth::describe(Problem problem, const Error &error)
{
    switch (problem) {
    case Problem::missingFolder:
        return QStringLiteral("The folder of this library is missing");
    case Problem::damaged:
        return QStringLiteral("The library's index is damaged: some items, tags or hidden flags may not show, "
                              "and changes may not be saved.");
    case Problem::readOnly:
        return QStringLiteral("This library's folder is read-only: changes to tags and hidden items cannot be saved.");
    case Problem::diskFull:
        return QStringLiteral("The disk is full: new files are not indexed until space is freed.");
    case Problem::busy:
        return QStringLiteral("Another program is holding the library's index: changes cannot be saved until it "
                              "lets go.");
    case Problem::unreadableFolder:
        return QStringLiteral("This library's folder cannot be read: new and removed files are not noticed.");
    // The one kind without a fixed wording; it leaves the switch to be described by the error's
    // own text. With no default case, compilers can warn when a new kind is not handled.
    case Problem::failed:
        break;
    }
    return QStringLiteral("Something went wrong with this library: ") + error.description();
}

void LibraryHealth::reset(QString folder, QString databasePath)
{
    // Reports still waiting in the event queue carry the old number: one made at generation 3
    // finds 4 here and is dropped.
    ++m_generation;
    m_folder = std::move(folder);
    m_databasePath = std::move(databasePath);
    m_problems.clear();
    // Cleared so that the next library's problems are logged even when the last one had the same
    // kinds.
    m_logged.clear();
    update();
}

void LibraryHealth::post(QPointer<LibraryHealth> self, quint64 generation,
                         std::function<void(LibraryHealth &)> work)
{
    // From any thread, to the object's; dropped once it is gone or another
    // library is active.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, work = std::move(work)] {
            // Compared when the call runs, not when it is posted, since reset() may come in
            // between.
            if (self && generation == self->m_generation)
                work(*self);
        },
        Qt::QueuedConnection);
}

// The generation is captured now, not when the report is made, so a reporter stays tied to the
// library it was requested for.
std::function<void(std::optional<Error>)> LibraryHealth::reporter(Source source)
{
    return [self = QPointer<LibraryHealth>(this), generation = m_generation, source](std::optional<Error> error) {
        post(self, generation, [source, error = std::move(error)](LibraryHealth &health) {
            health.apply(source, error);
            health.update();
        });
    };
}

std::function<void(std::optional<Error>, std::optional<QString>)> LibraryHealth::checkReporter(bool checksIntegrity)
{
    return [self = QPointer<LibraryHealth>(this), generation = m_generation,
            checksIntegrity](std::optional<Error> writeError, std::optional<QString> damage) {
        // Clearing and refilling go in one queued call with a single update() at the end, so a
        // problem that persists does not vanish from the message for a moment.
        post(self, generation,
             [checksIntegrity, writeError = std::move(writeError), damage = std::move(damage)](LibraryHealth &health) {
                 // What the check looked at is now what it found; a damage
                 // it did not look for stays.
                 QMap<Problem, Error> &problems = health.m_problems[Source::database];
                 // With damaged and readOnly stored, a check without integrity erases readOnly
                 // only; one with integrity erases both. erase() already returns the next entry,
                 // so the loop has no step of its own.
                 for (auto it = problems.begin(); it != problems.end();)
                     it = it.key() != Problem::damaged || checksIntegrity ? problems.erase(it) : std::next(it);
                 // Code 11 makes classify() file this under damaged.
                 if (damage)
                     health.apply(Source::database, Error{QStringLiteral("SQLite"), 11, *damage});
                 if (writeError)
                     health.apply(Source::database, *writeError);
                 health.update();
             });
    };
}

// Changes the stored problems only; the caller has to run update() afterwards to publish them.
void LibraryHealth::apply(Source source, std::optional<Error> error)
{
    QMap<Problem, Error> &problems = m_problems[source];
    if (!error) {
        // A success of this source: what it showed is over. (The database's
        // successes are not reported one by one; its health check clears it.)
        if (source != Source::database)
            problems.clear();
    } else {
        const Problem problem = classify(*error, m_folder);
        // Different kinds from one source pile up, while a newer error of the same kind replaces
        // the older one.
        problems.insert(problem, *error);
        // Logged when it appears; again only after it has been over.
        if (!m_logged.contains(problem)) {
            m_logged.insert(problem);
            logLine(QStringLiteral("LibraryHealth: %1 (%2; %3)")
                        .arg(describe(problem, *error), m_folder, error->description()));
        }
    }
}

bool LibraryHealth::has(Problem problem) const
{
    for (const QMap<Problem, Error> &each : m_problems)
        if (each.contains(problem))
            return true;
    return false;
}

void LibraryHealth::update()
{
    // A problem is forgotten only once no source has it, so one that two sources share is logged
    // once.
    m_logged.removeIf([this](Problem problem) { return !has(problem); });
    std::optional<std::pair<Problem, Error>> worst;
    // QMap sorts by key, so the order of the Problem enum decides: a busy database (4) gives way
    // to a scan's missingFolder (0). On a tie the source visited first stays, which is the
    // database.
    for (const QMap<Problem, Error> &each : std::as_const(m_problems))
        if (!each.isEmpty() && (!worst || each.firstKey() < worst->first))
            worst = std::pair(each.firstKey(), each.first());
    QString message, path;
    if (worst) {
        message = describe(worst->first, worst->second);
        const bool aboutTheIndex = worst->first == Problem::damaged || worst->first == Problem::busy;
        path = aboutTheIndex ? m_databasePath : m_folder;
    }
    // A running timer is left alone, because starting it again would restart its interval and
    // frequent reports could keep putting off the recheck.
    if (!worst)
        m_recheckTimer.stop();
    else if (!m_recheckTimer.isActive())
        m_recheckTimer.start();
    // Rechecks that find the same problem again end here without a signal.
    if (message == m_message && path == m_path)
        return;
    m_message = message;
    m_path = path;
    // Sent after both fields are set, so a listener never sees a new message with the old path.
    emit changed();
}
