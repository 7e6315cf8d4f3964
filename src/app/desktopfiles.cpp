/*
 * Resolves item ids to files on disk under the active library's folder and hands those to other
 * programs, through the URL opener, the clipboard or a D-Bus call to the file manager. What an
 * action cannot do goes into the error message. Dropped files take another path: importDropped
 * starts one copy at a time on a worker thread, and finishImport picks up its outcome on the event
 * loop and turns it into the summary. A shared control links the two sides, carrying progress out
 * of the worker and the request to cancel into it.
 */
#include "app/desktopfiles.h"

#include "gallery/libraryviewmodel.h"
#include "library/librarymanager.h"
#include "library/scannerservice.h"
#include "shared/log.h"

#include <QClipboard>
#include <QCoroFuture>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString files(int count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

} // namespace

// Keeps plain pointers to the manager and the view model and never deletes them, so both must
// outlive the calls made here.
DesktopFiles::DesktopFiles(LibraryManager *manager, LibraryViewModel *items, QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_items(items)
    , m_bus(std::move(bus))
    , m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

DesktopFiles::~DesktopFiles()
{
    // The copy reports to this object from its thread: it must be over first.
    if (m_importControl) {
        // Set before waiting: the other way round, the destructor would sit through the whole
        // copy.
        m_importControl->cancelled = true;
        m_importFuture.waitForFinished();
    }
}

// Empty when the active folder's URL is empty or not a local file; filesOf takes that as having no
// files.
QString DesktopFiles::libraryFolder() const
{
    return m_manager->activeFolderUrl().toLocalFile();
}

QStringList DesktopFiles::filesOf(const QStringList &ids) const
{
    QStringList paths;
    const QString folder = libraryFolder();
    // QDir with an empty path means the working directory, so without this return the names would
    // be looked up there.
    if (folder.isEmpty())
        return paths;
    const QDir dir(folder);
    for (const QString &id : ids) {
        const std::optional<MediaItem> item = m_items->item(id);
        if (!item)
            continue;
        // An item without a video gives an empty second name, which is skipped. Ids a and b give
        // a's image, a's video, b's image, b's video.
        for (const QString &name : {item->imagePath(), item->videoPath().value_or(QString())}) {
            if (name.isEmpty())
                continue;
            const QString path = dir.filePath(name);
            // Tested on disk at each call, since the view model may still hold an item whose file
            // is gone. A directory of that name does not count; a link to a file does.
            if (QFileInfo(path).isFile())
                paths.append(path);
        }
    }
    return paths;
}

QVariantList DesktopFiles::fileUrls(const QStringList &ids) const
{
    QVariantList urls;
    for (const QString &path : filesOf(ids))
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// The result has no parent: the caller must pass it to something that takes ownership, as the
// clipboard does in copy(), or delete it.
QMimeData *DesktopFiles::mimeDataFor(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    // GNOME's file manager (and those that follow it) paste this one; the
    // others take the URI list.
    QByteArray copied = "copy";
    for (const QString &path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    data->setText(paths.join(u'\n'));
    return data;
}

void DesktopFiles::open(const QString &id)
{
    openFile(id, false);
}

void DesktopFiles::openVideo(const QString &id)
{
    openFile(id, true);
}

void DesktopFiles::openFile(const QString &id, bool video)
{
    const std::optional<MediaItem> item = m_items->item(id);
    if (!item) {
        setErrorMessage(QStringLiteral("The item is no longer in the library."));
        return;
    }
    const QString name = video ? item->videoPath().value_or(QString()) : item->imagePath();
    if (name.isEmpty()) {
        // The item is named by its image, as there is no video name to give.
        setErrorMessage(QStringLiteral("“%1” has no video.").arg(item->imagePath()));
        return;
    }
    const QString path = QDir(libraryFolder()).filePath(name);
    // Tested here because the opener only answers true or false, and a missing file gets another
    // message than a missing program.
    if (!QFileInfo(path).isFile()) {
        setErrorMessage(QStringLiteral("Could not open “%1”: the file no longer exists.").arg(name));
        return;
    }
    if (!m_openUrl(QUrl::fromLocalFile(path)))
        setErrorMessage(QStringLiteral("Could not open “%1”: no program is set for this kind of file.").arg(name));
}

void DesktopFiles::showInFolder(const QStringList &ids)
{
    const QStringList paths = filesOf(ids);
    if (paths.isEmpty()) {
        setErrorMessage(QStringLiteral("Could not show the files: they are no longer in the library's folder."));
        return;
    }
    // The fallback opens one folder, that of the first file: for a/1.jpg and b/2.jpg it is a.
    const QString folder = QFileInfo(paths.first()).path();
    if (!m_bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QStringList uris;
    // ShowItems takes URIs, not paths; a QStringList travels over D-Bus as the array of strings it
    // expects.
    for (const QString &path : paths)
        uris.append(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();  // no startup notification id
    // Asynchronous: a file manager that has to start first, or hangs, never
    // holds up the window. No such service, an error or no answer in time:
    // the folder opens instead.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_showTimeout.count())), this);
    // With this object as the context, the connection ends when it is destroyed. The folder is
    // captured by value, as the local is gone when the answer comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher *answer) {
        // Not a plain delete: the watcher is still emitting its signal at this point.
        answer->deleteLater();
        if (!answer->isError())
            return;
        logLine(QStringLiteral("DesktopFiles: the file manager did not show the files (%1); opening their folder")
                    .arg(answer->error().message()));
        openFolder(folder);
    });
}

void DesktopFiles::openFolder(const QString &folder)
{
    // The message shows the last part of the path only, “Pictures” for /media/Pictures. That needs
    // a path without a trailing slash, as QFileInfo::path() gives it, or the name would be empty.
    if (!m_openUrl(QUrl::fromLocalFile(folder)))
        setErrorMessage(QStringLiteral("Could not show “%1”: no program is set to open folders.")
                            .arg(QFileInfo(folder).fileName()));
}

void DesktopFiles::copy(const QStringList &ids)
{
    const QStringList paths = filesOf(ids);
    if (paths.isEmpty()) {
        setErrorMessage(QStringLiteral("Could not copy the files: they are no longer in the library's folder."));
        return;
    }
    QGuiApplication::clipboard()->setMimeData(mimeDataFor(paths));
}

void DesktopFiles::dismissError()
{
    setErrorMessage({});
}

void DesktopFiles::importDropped(const QList<QUrl> &urls)
{
    // The control, the future and the progress counts describe a single copy. A second one would
    // overwrite what cancelImport and the destructor need to stop the first.
    if (m_importing) {
        setErrorMessage(QStringLiteral("Files are still being copied into the library. Drop these again once it is done."));
        return;
    }
    // The folder the scanner indexes: none when the library could not be opened.
    const QString folder = m_manager->scanner() ? m_manager->scanner()->mediaDirectory() : QString();
    if (folder.isEmpty()) {
        setErrorMessage(QStringLiteral("There is no open library to copy the files into."));
        return;
    }
    // Held by this object and by the worker's function, so that the worker can go on using it
    // whatever happens to the member.
    auto control = std::make_shared<DropImport::Control>();
    control->progress = [this](int done, int total) {
        // On the copying thread. This object outlives the copy: its
        // destructor waits for it.
        QMetaObject::invokeMethod(this, [this, done, total] { setImportProgress(done, total); }, Qt::QueuedConnection);
    };
    m_importControl = control;
    // The last drop's summary and counts are cleared before importing turns true, so that a
    // handler of that signal does not read old values.
    setImportMessage({});
    setImportProgress(0, 0);
    setImporting(true);
    // Everything is captured by value, since the worker may run after this call has returned. The
    // folder is fixed here too: switching libraries during the copy does not change where the
    // files go.
    m_importFuture = QtConcurrent::run([urls, folder, control] { return DropImport::copyInto(urls, folder, *control); });
    // A QCoro task starts at once and goes on when its handle is dropped, so this call returns at
    // the first co_await without blocking the window.
    finishImport(m_importFuture, folder);
}

// The parameters are taken by value because they must live in the coroutine's frame across the
// co_await; references would dangle.
QCoro::Task<> DesktopFiles::finishImport(QFuture<DropImport::Outcome> copying, QString folder)
{
    // The object may be destroyed during the wait. This pointer is then null, and the rest, which
    // uses members, is not run.
    QPointer<DesktopFiles> self(this);
    const DropImport::Outcome outcome = co_await copying;
    if (!self)
        co_return;
    // Both values go into one arg() call, so that a “%1” in the folder's name is not taken for a
    // placeholder.
    QString line = QStringLiteral("DesktopFiles: copied %1 into %2").arg(files(outcome.copied), folder);
    if (!outcome.failures.isEmpty())
        line += QStringLiteral("; %1 could not be copied: %2")
                    .arg(outcome.failures.size())
                    .arg(outcome.failures.first().message);
    if (outcome.cancelled)
        line += QStringLiteral(" (cancelled)");
    logLine(line);
    // Without a control, cancelImport does nothing and the destructor has no copy to wait for.
    m_importControl.reset();
    setImporting(false);
    setImportMessage(describe(outcome));
}

// The first case that fits wins: cancelled, then failures, then files already in the library. Of
// several failures only the first reason is given: 3 copied and 2 failed with “disk full” first
// gives “Copied 3 files; 2 could not be copied: disk full.”
QString DesktopFiles::describe(const DropImport::Outcome &outcome)
{
    if (outcome.cancelled)
        return QStringLiteral("Stopped after copying %1 of %2 files.").arg(outcome.copied).arg(outcome.total);
    const qsizetype failed = outcome.failures.size();
    if (failed > 0) {
        const QString reason = outcome.failures.first().message;
        if (outcome.copied == 0)
            return QStringLiteral("%1 could not be copied: %2.").arg(files(int(failed)), reason);
        return QStringLiteral("Copied %1; %2 could not be copied: %3.").arg(files(outcome.copied)).arg(failed).arg(reason);
    }
    // No failures from here on. A single file skipped as already present is enough for the first
    // wording.
    if (outcome.copied == 0)
        return outcome.skippedInLibrary > 0 ? QStringLiteral("Nothing was copied: the files are in the library already.")
                                            : QStringLiteral("There were no images or videos to copy.");
    // 5 copied and 1 skipped gives “Copied 5 files into the library; 1 was in it already.”
    if (outcome.skippedInLibrary > 0)
        return QStringLiteral("Copied %1 into the library; %2 in it already.")
            .arg(files(outcome.copied),
                 outcome.skippedInLibrary == 1 ? QStringLiteral("1 was")
                                               : QStringLiteral("%1 were").arg(outcome.skippedInLibrary));
    return QStringLiteral("Copied %1 into the library.").arg(files(outcome.copied));
}

// Only raises the flag. The import counts as running until the worker has ended and finishImport
// resumes, so a new drop is still refused in between.
void DesktopFiles::cancelImport()
{
    if (m_importControl)
        m_importControl->cancelled = true;
}

void DesktopFiles::dismissImportMessage()
{
    setImportMessage({});
}

void DesktopFiles::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void DesktopFiles::setImporting(bool importing)
{
    if (m_importing == importing)
        return;
    m_importing = importing;
    emit importingChanged();
}

// Both counts are stored before the one signal they share, so that a handler never pairs a new
// count with an old total.
void DesktopFiles::setImportProgress(int done, int total)
{
    if (m_importDone == done && m_importTotal == total)
        return;
    m_importDone = done;
    m_importTotal = total;
    emit importProgressChanged();
}

void DesktopFiles::setImportMessage(const QString &message)
{
    if (m_importMessage == message)
        return;
    m_importMessage = message;
    emit importMessageChanged();
}
