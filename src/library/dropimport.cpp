#include "library/dropimport.h"

#include "library/scannerservice.h"
#include "shared/renamenoreplace.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

namespace DropImport {

namespace {

const QString domain = QStringLiteral("DropImport");
const QString hdSuffix = QStringLiteral("-HD");
// Copies in progress are hidden and end in no media extension: neither the
// scanner nor the gallery ever sees one.
const QString temporaryPrefix = QStringLiteral(".lumivane-drop-");

QString baseOf(const QString &fileName)
{
    return fileName.left(fileName.lastIndexOf(u'.'));
}

QString extensionOf(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(u'.') + 1);
}

// Whether the folder has an entry of this name (a dangling link counts, and
// so does a name that cannot be looked at).
bool nameTaken(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 || errno != ENOENT;
}

// The stems the scanner would join a new file to: each media file's base
// name, and for a "-HD" video also the image name it belongs to.
QSet<QString> takenStems(const QString &folder)
{
    QSet<QString> taken;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        const Kind kind = kindOf(name);
        if (kind == Kind::none)
            continue;
        const QString base = baseOf(name);
        taken.insert(base);
        if (kind == Kind::video && base.endsWith(hdSuffix))
            taken.insert(base.chopped(hdSuffix.size()));
    }
    return taken;
}

Error readError(const QString &path, const QString &reason)
{
    return {domain, 2, QStringLiteral("cannot read “%1”: %2").arg(QFileInfo(path).fileName(), reason)};
}

Error writeError(const QString &path, const QString &reason)
{
    return {domain, 3, QStringLiteral("cannot write “%1” into the library: %2").arg(QFileInfo(path).fileName(), reason)};
}

// Copies `source` into `folder` under a new temporary name, keeping its
// modification time: the temporary file's path, complete. Nothing stays
// behind when it fails or is cancelled.
Result<QString> copyToTemporary(const QString &source, const QString &folder, const std::atomic_bool &cancelled)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(readError(source, in.errorString()));
    const QDateTime modified = QFileInfo(source).lastModified();
    const QDir dir(folder);
    QFile out;
    for (int attempt = 0;; ++attempt) {
        out.setFileName(dir.filePath(temporaryPrefix
                                     + QString::number(QRandomGenerator::global()->generate64(), 36)
                                     + QStringLiteral(".tmp")));
        // Made new, never opened over another file; with the permissions
        // a new file gets, as a file manager's copy does.
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (attempt > 8 || !out.exists())
            return fail(writeError(source, out.errorString()));
    }
    const auto discard = [&](Error error) {
        out.remove();
        return fail(std::move(error));
    };
    char buffer[1 << 16];
    for (;;) {
        if (cancelled)
            return discard({domain, 4, QStringLiteral("cancelled")});
        const qint64 read = in.read(buffer, sizeof buffer);
        if (read < 0)
            return discard(readError(source, in.errorString()));
        if (read == 0)
            break;
        if (out.write(buffer, read) != read)
            return discard(writeError(source, out.errorString()));
    }
    if (!out.flush())
        return discard(writeError(source, out.errorString()));
    out.setFileTime(modified, QFileDevice::FileModificationTime);
    out.close();
    if (out.error() != QFileDevice::NoError)
        return discard(writeError(source, out.errorString()));
    return out.fileName();
}

struct Staged
{
    const Member *member;
    QString temporary;
};

QString targetName(const QString &stem, const Member &member)
{
    return stem + member.suffix + u'.' + member.extension;
}

} // namespace

Kind kindOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A leading dot alone only marks a hidden name.
    if (dot <= 0 || dot == fileName.size() - 1)
        return Kind::none;
    const QString extension = fileName.mid(dot + 1).toLower();
    if (ScannerService::imageExtensions.contains(extension))
        return Kind::image;
    if (ScannerService::videoExtensions.contains(extension))
        return Kind::video;
    return Kind::none;
}

Collected collect(const QList<QUrl> &urls, const QString &libraryFolder)
{
    Collected out;
    const QString library = QFileInfo(libraryFolder).canonicalFilePath();
    QSet<QString> seen;
    QStringList files;
    const auto consider = [&](const QString &path) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical) || kindOf(info.fileName()) == Kind::none)
            return;
        seen.insert(canonical);
        if (!library.isEmpty() && QFileInfo(canonical).path() == library) {
            ++out.skippedInLibrary;
            return;
        }
        files.append(info.absoluteFilePath());
    };
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            out.failures.append({domain, 1,
                                 QStringLiteral("“%1” is not a file on this computer")
                                     .arg(url.toDisplayString(QUrl::RemoveUserInfo))});
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (info.fileName().startsWith(u'.'))
            continue;
        if (info.isDir()) {
            // Without QDir::Hidden the walk neither lists hidden files nor
            // enters hidden folders, and it does not follow links to folders
            // (a link back up would never end).
            QStringList found;
            QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                found.append(it.next());
            found.sort();
            for (const QString &path : std::as_const(found))
                consider(path);
        } else if (info.isFile()) {
            consider(info.absoluteFilePath());
        } else if (!info.exists() && kindOf(info.fileName()) != Kind::none) {
            out.failures.append({domain, ENOENT, QStringLiteral("“%1” no longer exists").arg(info.fileName())});
        }
    }

    // An image and its videos from one folder make one group; a video whose
    // image was not dropped is a group of its own.
    QHash<QString, qsizetype> groupOf;  // folder + '/' + stem
    const auto add = [&](const QString &key, const QString &stem, Member member) {
        qsizetype &index = groupOf[key];
        if (index == 0) {
            out.groups.append({stem, {}});
            index = out.groups.size();
        }
        out.groups[index - 1].members.append(std::move(member));
    };
    for (const Kind pass : {Kind::image, Kind::video}) {
        for (const QString &path : std::as_const(files)) {
            const QFileInfo info(path);
            const QString name = info.fileName();
            if (kindOf(name) != pass)
                continue;
            const QString stem = baseOf(name), folder = info.path() + u'/';
            Member member{path, {}, extensionOf(name), pass};
            if (pass == Kind::video && stem.endsWith(hdSuffix)) {
                const QString imageStem = stem.chopped(hdSuffix.size());
                if (groupOf.contains(folder + imageStem)) {
                    member.suffix = hdSuffix;
                    add(folder + imageStem, imageStem, std::move(member));
                    continue;
                }
            }
            add(folder + stem, stem, std::move(member));
        }
    }
    return out;
}

QString freeStem(const QString &stem, qsizetype longestTail, const std::function<bool(const QString &)> &isFree)
{
    static const QRegularExpression numbered(QStringLiteral("^(.*) \\((\\d{1,9})\\)$"));
    QString base = stem;
    qint64 next = 2;
    if (const QRegularExpressionMatch match = numbered.match(stem); match.hasMatch() && match.captured(2).toInt() > 0) {
        base = match.captured(1);
        next = match.captured(2).toLongLong() + 1;
    }
    // Shortens the base, a whole character at a time, until the name fits.
    const auto fitted = [&](const QString &label) {
        QString shortened = base;
        while (!shortened.isEmpty()
               && QFile::encodeName(shortened + label).size() + longestTail > NAME_MAX) {
            shortened.chop(shortened.size() > 1 && shortened.back().isLowSurrogate() ? 2 : 1);
        }
        return shortened + label;
    };
    if (const QString first = QFile::encodeName(stem).size() + longestTail > NAME_MAX ? fitted({}) : stem;
        isFree(first)) {
        return first;
    }
    for (;; ++next)
        if (const QString candidate = fitted(QStringLiteral(" (%1)").arg(next)); isFree(candidate))
            return candidate;
}

Outcome copyInto(const QList<QUrl> &urls, const QString &folder, Control &control)
{
    Outcome out;
    const Collected collected = collect(urls, folder);
    out.skippedInLibrary = collected.skippedInLibrary;
    out.failures = collected.failures;
    for (const Group &group : collected.groups)
        out.total += int(group.members.size());
    const auto progress = [&](int done) {
        if (control.progress)
            control.progress(done, out.total);
    };
    progress(0);

    const QDir dir(folder);
    QSet<QString> taken = takenStems(folder);
    int done = 0;
    for (const Group &group : collected.groups) {
        // Videos first: placed before their image, they are there when the
        // scanner first sees the image, and the item never shows without them.
        QList<const Member *> members;
        for (const Member &member : group.members)
            members.append(&member);
        std::stable_sort(members.begin(), members.end(),
                         [](const Member *a, const Member *b) { return a->kind == Kind::video && b->kind != Kind::video; });

        // A group cut short by cancelling is not placed: its image would
        // come without its video.
        QList<Staged> staged;
        bool interrupted = false;
        for (const Member *member : std::as_const(members)) {
            if (control.cancelled) {
                interrupted = true;
                break;
            }
            Result<QString> temporary = copyToTemporary(member->sourcePath, folder, control.cancelled);
            if (!temporary && control.cancelled) {
                interrupted = true;
                break;
            }
            if (temporary)
                staged.append({member, *temporary});
            else
                out.failures.append(temporary.error());
            progress(++done);
        }
        if (interrupted) {
            for (const Staged &file : std::as_const(staged))
                QFile::remove(file.temporary);
            out.cancelled = true;
            break;
        }
        if (staged.isEmpty())
            continue;

        qsizetype longestTail = 0;
        for (const Staged &file : std::as_const(staged))
            longestTail = std::max(longestTail, QFile::encodeName(targetName({}, *file.member)).size());
        const auto isFree = [&](const QString &stem) {
            if (taken.contains(stem))
                return false;
            for (const Staged &file : std::as_const(staged)) {
                if (taken.contains(stem + file.member->suffix) || nameTaken(dir.filePath(targetName(stem, *file.member))))
                    return false;
            }
            return true;
        };
        for (;;) {
            const QString stem = freeStem(group.stem, longestTail, isFree);
            QStringList placed;  // in this attempt, by their new paths
            bool raced = false;
            for (qsizetype i = 0; i < staged.size(); ++i) {
                const QString target = dir.filePath(targetName(stem, *staged[i].member));
                const int error = renameNoReplace(staged[i].temporary, target);
                if (error == 0) {
                    placed.append(target);
                    continue;
                }
                if (error == EEXIST) {
                    // Another program took the name since it was looked at:
                    // the group goes back to its temporary names and tries
                    // the next stem, so that it stays together.
                    raced = true;
                    for (qsizetype j = 0; j < placed.size(); ++j)
                        if (::rename(QFile::encodeName(placed[j]).constData(),
                                     QFile::encodeName(staged[j].temporary).constData()) != 0) {
                            staged[j].temporary = placed[j];  // stays in place: it will be renamed from there
                        }
                    break;
                }
                out.failures.append(writeError(staged[i].member->sourcePath, qt_error_string(error)));
                QFile::remove(staged[i].temporary);
                staged.remove(i--);
            }
            taken.insert(stem);
            if (raced)
                continue;
            for (const Staged &file : std::as_const(staged))
                taken.insert(stem + file.member->suffix);
            out.copied += int(placed.size());
            break;
        }
    }
    return out;
}

} // namespace DropImport
