#include "library/scannerservice.h"

#include "shared/timestamps.h"
#include "store/databaseservice.h"

#include <QFile>
#include <QHash>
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
    int priority;  // index in imageExtensions: lower is better
    qint64 size;
    qint64 modifiedSeconds;
};

struct VideoFile
{
    QString extension;
    qint64 size;
};

struct FolderListing
{
    std::vector<ImageFile> images;        // in listing order
    QHash<QString, qsizetype> imageIndex;  // base name -> index in images
    QHash<QString, VideoFile> videos;      // base name -> the last one listed
    bool skippedYoungFiles = false;        // modified within the last second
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
        const QString extension = QFile::decodeName(dot + 1).toLower();
        const qsizetype imagePriority = ScannerService::imageExtensions.indexOf(extension);
        const bool isVideo = imagePriority < 0 && ScannerService::videoExtensions.contains(extension);
        if (imagePriority < 0 && !isVideo)
            continue;

        struct stat st{};
        if (fstatat(dirFd, name, &st, 0) != 0)
            continue;  // unreadable attributes: skip the entry
        // Only files are media: a folder named like "x.png" is not an image.
        if (!S_ISREG(st.st_mode))
            continue;
        if (const qint64 age = now - nanoseconds(st.st_mtim); age < 1'000'000'000) {
            // Dated in the future is skipped too, but is no reason to come back soon.
            listing.skippedYoungFiles |= age >= 0;
            continue;
        }

        QString baseName = QFile::decodeName(QByteArray(name, dot - name));
        if (imagePriority >= 0) {
            const auto found = listing.imageIndex.constFind(baseName);
            if (found == listing.imageIndex.cend()) {
                listing.imageIndex.insert(baseName, qsizetype(listing.images.size()));
                listing.images.push_back({std::move(baseName), int(imagePriority), st.st_size, st.st_mtim.tv_sec});
            } else if (ImageFile &stored = listing.images[*found]; imagePriority < stored.priority) {
                stored = {std::move(baseName), int(imagePriority), st.st_size, st.st_mtim.tv_sec};
            }
        } else {
            listing.videos.insert(baseName, {extension, st.st_size});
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
// the database knows of images already indexed under the same base name.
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
        std::optional<QString> videoPath;
        std::optional<qint64> videoSize;
        const QString hdBase = base + QStringLiteral("-HD");
        auto video = listing.videos.constFind(hdBase);
        const QString *videoBase = &hdBase;
        if (video == listing.videos.cend()) {
            video = listing.videos.constFind(base);
            videoBase = &base;
        }
        if (video != listing.videos.cend()) {
            videoPath = *videoBase + u'.' + video->extension;
            videoSize = video->size;
        }

        const QString &extension = ScannerService::imageExtensions[image.priority];
        MediaItem item;
        if (const auto known = storedByName.find(base); known != storedByName.end()) {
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
        item.imagePath = base + u'.' + extension;
        item.imageExtension = extension;
        item.imageSize = image.size;
        item.hasVideo = videoPath.has_value();
        item.videoPath = std::move(videoPath);
        item.videoSize = videoSize;
        built.items.append(std::move(item));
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

void ScannerService::leaveGate(bool skippedYoungFiles)
{
    std::lock_guard lock(m_gate);
    m_lastScanCompleted = Clock::now();
    m_isScanning = false;
    m_skippedYoungFiles = skippedYoungFiles;
}

QFuture<Result<ScanResult>> ScannerService::scan()
{
    if (!enterGate())
        return QtFuture::makeReadyFuture(Result<ScanResult>(ScanResult{}));
    return QtConcurrent::run([self = shared_from_this()] {
        bool skippedYoungFiles = false;
        Result<ScanResult> result = self->runScan(skippedYoungFiles);
        self->leaveGate(skippedYoungFiles);
        return result;
    });
}

std::optional<std::chrono::milliseconds> ScannerService::followUpDelay() const
{
    // A failed scan asks for nothing: the next trigger tries again.
    std::lock_guard lock(m_gate);
    if (m_triggerAbsorbed || m_skippedYoungFiles)
        return std::chrono::milliseconds(scanCooldown) + std::chrono::milliseconds(100);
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
    const ScanResult result{int(built.items.size()), built.added, built.removed};
    if (const VoidResult written = m_database->setMedia(std::move(built.items)).result(); !written)
        return fail(written.error());
    return result;
}
