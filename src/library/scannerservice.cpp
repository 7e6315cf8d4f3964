#include "library/scannerservice.h"

#include "shared/timestamps.h"
#include "store/databaseservice.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ImageFile
{
    QString baseName;
    QString fileName;  // as on disk: "IMG_0001.JPG"
    int priority;      // index in imageExtensions: lower is better
    qint64 size;
    qint64 modifiedSeconds;
};

struct VideoFile
{
    QString fileName;  // as on disk
    qint64 size;
};

struct FolderListing
{
    std::vector<ImageFile> images;        // in listing order
    QHash<QString, qsizetype> imageIndex;  // base name -> index in images
    QHash<QString, VideoFile> videos;      // base name -> the last one listed
    // Base names of images (and of the images a video pairs with) whose file
    // was skipped for being too young or dated in the future. A file renamed
    // over an indexed one (an editor saving, `mv new.png a.png`) is young when
    // the watcher's scan comes; its item must not be dropped meanwhile.
    QSet<QString> skippedNames;
    bool skippedYoungFiles = false;  // modified within the last second
};

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Lists the folder one level deep and keeps the image and video files that
// were last modified at least one second ago (younger ones may still be being
// written; a later scan takes them).
Result<FolderListing> listFolder(const QString &path)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    DIR *dir = opendir(encodedPath.constData());
    if (!dir)
        return fail(Error::fileSystem(errno, path));
    const int dirFd = dirfd(dir);

    timespec nowSpec{};
    clock_gettime(CLOCK_REALTIME, &nowSpec);
    const qint64 now = nanoseconds(nowSpec);
    const QString hdSuffix = QStringLiteral("-HD");

    FolderListing listing;
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry) {
            readError = errno;  // 0 at the end of the folder
            break;
        }
        const char *name = entry->d_name;
        // The extension is what follows the last dot; a leading dot alone only
        // marks a hidden name.
        const char *dot = std::strrchr(name, '.');
        if (!dot || dot == name || dot[1] == '\0')
            continue;
        const QString extension = QString::fromUtf8(dot + 1).toLower();
        const qsizetype imagePriority = ScannerService::imageExtensions.indexOf(extension);
        const bool isVideo = imagePriority < 0 && ScannerService::videoExtensions.contains(extension);
        if (imagePriority < 0 && !isVideo)
            continue;
        // A name that is not UTF-8 cannot be stored as text and found again:
        // decoded, it would name no file, and two such names could merge.
        const QByteArrayView rawName(name);
        if (!rawName.isValidUtf8())
            continue;

        struct stat st{};
        if (fstatat(dirFd, name, &st, 0) != 0)
            continue;  // unreadable attributes: skip the entry
        // Only files are media: a folder named like "x.png" is not an image.
        if (!S_ISREG(st.st_mode))
            continue;
        QString baseName = QString::fromUtf8(name, dot - name);
        if (const qint64 age = now - nanoseconds(st.st_mtim); age < 1'000'000'000) {
            // Dated in the future is skipped too, but is no reason to come back soon.
            listing.skippedYoungFiles |= age >= 0;
            if (isVideo && baseName.endsWith(hdSuffix))
                listing.skippedNames.insert(baseName.chopped(hdSuffix.size()));
            listing.skippedNames.insert(std::move(baseName));
            continue;
        }

        QString fileName = QString::fromUtf8(name);
        if (imagePriority >= 0) {
            const auto found = listing.imageIndex.constFind(baseName);
            if (found == listing.imageIndex.cend()) {
                listing.imageIndex.insert(baseName, qsizetype(listing.images.size()));
                listing.images.push_back(
                    {std::move(baseName), std::move(fileName), int(imagePriority), st.st_size, st.st_mtim.tv_sec});
            } else if (ImageFile &stored = listing.images[*found]; imagePriority < stored.priority) {
                stored = {std::move(baseName), std::move(fileName), int(imagePriority), st.st_size,
                          st.st_mtim.tv_sec};
            }
        } else {
            listing.videos.insert(baseName, {std::move(fileName), st.st_size});
        }
    }
    closedir(dir);
    if (readError != 0)
        return fail(Error::fileSystem(readError, path));
    return listing;
}

struct BuiltList
{
    QList<MediaItem> items;
    int added = 0;
    int removed = 0;
};

// Pairs every image with its video (the "-HD" one first) and carries over what
// the database knows of images already indexed under the same base name. An
// item whose files were skipped for their age stays exactly as stored until a
// later scan can read them.
BuiltList buildList(const FolderListing &listing, const QList<MediaItem> &stored)
{
    QHash<QString, const MediaItem *> storedByName;
    storedByName.reserve(stored.size());
    for (const MediaItem &item : stored)
        storedByName.insert(item.filename, &item);

    const QString indexedAt = isoTimestampNow();
    BuiltList built;
    built.items.reserve(qsizetype(listing.images.size()));
    for (const ImageFile &image : listing.images) {
        const QString &base = image.baseName;
        const auto known = storedByName.find(base);
        if (known != storedByName.end() && listing.skippedNames.contains(base))
            continue;  // kept untouched below
        std::optional<QString> videoPath;
        std::optional<qint64> videoSize;
        auto video = listing.videos.constFind(base + QStringLiteral("-HD"));
        if (video == listing.videos.cend())
            video = listing.videos.constFind(base);
        if (video != listing.videos.cend()) {
            videoPath = video->fileName;
            videoSize = video->size;
        }

        MediaItem item;
        if (known != storedByName.end()) {
            item = **known;  // keeps id, filename, fileDate, indexedAt and hidden
            storedByName.erase(known);
        } else {
            item.id = newUuidString();
            item.filename = base;
            item.fileDate = isoTimestamp(image.modifiedSeconds);
            item.indexedAt = indexedAt;
            item.hidden = false;
            ++built.added;
        }
        item.imagePath = image.fileName;
        item.imageExtension = ScannerService::imageExtensions[image.priority];
        item.imageSize = image.size;
        item.hasVideo = videoPath.has_value();
        item.videoPath = std::move(videoPath);
        item.videoSize = videoSize;
        built.items.append(std::move(item));
    }
    for (auto it = storedByName.begin(); it != storedByName.end();) {
        if (listing.skippedNames.contains(it.key())) {
            built.items.append(**it);
            it = storedByName.erase(it);
        } else {
            ++it;
        }
    }
    built.removed = int(storedByName.size());

    std::stable_sort(built.items.begin(), built.items.end(),
                     [](const MediaItem &a, const MediaItem &b) { return a.fileDate > b.fileDate; });
    return built;
}

} // namespace

ScannerService::ScannerService(QString mediaDirectory, std::shared_ptr<DatabaseService> database)
    : m_mediaDirectory(std::move(mediaDirectory))
    , m_database(std::move(database))
{
}

bool ScannerService::isScanning() const
{
    std::lock_guard lock(m_gate);
    return m_isScanning;
}

bool ScannerService::enterGate()
{
    std::lock_guard lock(m_gate);
    if (m_isScanning || (m_lastScanCompleted && Clock::now() - *m_lastScanCompleted < scanCooldown)) {
        m_triggerAbsorbed = true;
        return false;
    }
    m_isScanning = true;
    m_triggerAbsorbed = false;  // this scan lists the folder after the trigger
    return true;
}

void ScannerService::enterGateWhenIdle()
{
    std::unique_lock lock(m_gate);
    m_scanEnded.wait(lock, [this] { return !m_isScanning; });
    m_isScanning = true;
    m_triggerAbsorbed = false;
}

void ScannerService::leaveGate(bool skippedYoungFiles, bool failed)
{
    {
        std::lock_guard lock(m_gate);
        m_lastScanCompleted = Clock::now();
        m_isScanning = false;
        m_skippedYoungFiles = skippedYoungFiles;
        m_failuresInARow = failed ? m_failuresInARow + 1 : 0;
    }
    m_scanEnded.notify_all();
}

Result<ScanResult> ScannerService::scanAndLeaveGate()
{
    bool skippedYoungFiles = false;
    Result<ScanResult> result = runScan(skippedYoungFiles);
    leaveGate(skippedYoungFiles, !result);
    return result;
}

QFuture<Result<ScanResult>> ScannerService::scan()
{
    if (!enterGate())
        return QtFuture::makeReadyFuture(Result<ScanResult>(ScanResult{}));
    return QtConcurrent::run([self = shared_from_this()] { return self->scanAndLeaveGate(); });
}

QFuture<Result<ScanResult>> ScannerService::scanNow()
{
    // Waiting for a running scan happens on a pool thread, never the caller's.
    return QtConcurrent::run([self = shared_from_this()] {
        self->enterGateWhenIdle();
        return self->scanAndLeaveGate();
    });
}

std::optional<std::chrono::milliseconds> ScannerService::followUpDelay() const
{
    using namespace std::chrono;
    constexpr milliseconds afterCooldown = milliseconds(scanCooldown) + milliseconds(100);
    std::lock_guard lock(m_gate);
    if (m_failuresInARow > 0) {
        const int doublings = std::min(m_failuresInARow - 1, 8);
        return std::min<milliseconds>(afterCooldown * (1 << doublings), maxRetryDelay);
    }
    if (m_triggerAbsorbed || m_skippedYoungFiles)
        return afterCooldown;
    return std::nullopt;
}

Result<ScanResult> ScannerService::runScan(bool &skippedYoungFiles)
{
    std::error_code created;
    std::filesystem::create_directories(QFile::encodeName(m_mediaDirectory).toStdString(), created);
    if (created)
        return fail(Error::fileSystem(created.value(), m_mediaDirectory));

    Result<FolderListing> listing = listFolder(m_mediaDirectory);
    if (!listing)
        return fail(listing.error());
    skippedYoungFiles = listing->skippedYoungFiles;

    // This runs on a pool thread, so waiting on the database here holds no one up.
    const Result<QList<MediaItem>> stored = m_database->getAllMedia().result();
    if (!stored)
        return fail(stored.error());

    BuiltList built = buildList(*listing, *stored);
    if (m_betweenReadAndWrite)
        m_betweenReadAndWrite();
    const ScanResult result{int(built.items.size()), built.added, built.removed};
    if (const VoidResult written = m_database->setMedia(std::move(built.items)).result(); !written)
        return fail(written.error());
    return result;
}
