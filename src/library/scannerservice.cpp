#include "library/scannerservice.h"

#include "shared/allocator.h"
#include "shared/background.h"
#include "shared/permute.h"
#include "shared/timestamps.h"
#include "store/databaseservice.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// One entry of the folder that may be media, as the file system names it.
// Names stay UTF-8 bytes: most rows of a rescan are unchanged, and their
// names never need to become text.
struct Entry
{
    size_t nameAt = 0;  // where the name begins in the listing's `names`
    quint32 nameLength = 0;
    quint32 dot = 0;  // where the extension's dot is in the name
    int imagePriority = -1;  // index in imageExtensions (lower is better), or -1 for a video
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 age = 0;  // nanoseconds since the file was modified when the listing began
    bool valid = false;  // a file whose attributes could be read
    bool unexamined = false;  // there, but its attributes could not be read
    bool young = false;  // modified less than a second ago, or dated in the future
};

struct FolderListing
{
    // Every entry's name, each ended by a zero byte: one buffer rather than
    // one string per file, as a large folder holds hundreds of thousands.
    std::string names;
    std::vector<Entry> entries;  // in listing order; nothing is added once listed
    bool skippedYoungFiles = false;  // a file modified within the last second
    // Base names of entries that are there but could not be examined: a
    // symbolic link whose target is away (an unmounted drive), or a file the
    // system could not tell about (EIO, EACCES, ESTALE). Their items stay.
    std::vector<std::pair<std::string, bool>> unexamined;  // base name, and whether a video
    FolderIdentity identity;

    const char *cName(const Entry &entry) const { return names.c_str() + entry.nameAt; }
    std::string_view name(const Entry &entry) const { return std::string_view(cName(entry), entry.nameLength); }
    std::string_view baseName(const Entry &entry) const { return name(entry).substr(0, entry.dot); }
};

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The extension's place among the image extensions, -2 for a video
// extension, -1 for anything else. Compared without regard to case.
int classify(const char *extension)
{
    QString lower;
    if (QByteArrayView(extension).isValidUtf8())
        lower = QString::fromUtf8(extension).toLower();
    if (const qsizetype image = ScannerService::imageExtensions.indexOf(lower); image >= 0)
        return int(image);
    return ScannerService::videoExtensions.contains(lower) ? -2 : -1;
}

// Lists the folder one level deep and keeps its image and video files. Files
// modified less than a second ago (they may still be being written; a later
// scan takes them) are marked young.
Result<FolderListing> listFolder(const QString &path)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    // A missing folder is never created here: the library's folder may have
    // been renamed or its drive unmounted, and an empty new folder in its
    // place would hide that.
    DIR *dir = opendir(encodedPath.constData());
    if (!dir)
        return fail(Error::fileSystem(errno, path));
    const int dirFd = dirfd(dir);
    FolderListing listing;
    if (struct stat folder{}; fstat(dirFd, &folder) == 0)
        listing.identity = FolderIdentity{quint64(folder.st_dev), quint64(folder.st_ino)};

    timespec nowSpec{};
    clock_gettime(CLOCK_REALTIME, &nowSpec);
    const qint64 now = nanoseconds(nowSpec);

    // Most folders use a handful of spellings of a handful of extensions.
    std::unordered_map<std::string, int> kinds;
    // Counted first, so that the listing is made at its size rather than
    // grown by doubling.
    size_t count = 0;
    while (readdir(dir))
        ++count;
    rewinddir(dir);
    listing.entries.reserve(count);
    listing.names.reserve(count * 48);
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
        auto kind = kinds.find(dot + 1);
        if (kind == kinds.end())
            kind = kinds.emplace(dot + 1, classify(dot + 1)).first;
        if (kind->second == -1)
            continue;
        // A name that is not UTF-8 cannot be stored as text and found again:
        // decoded, it would name no file, and two such names could merge.
        if (!QByteArrayView(name).isValidUtf8())
            continue;

        Entry &listed = listing.entries.emplace_back();
        listed.nameAt = listing.names.size();
        listed.nameLength = quint32(std::strlen(name));
        listed.dot = quint32(dot - name);
        listing.names.append(name, listed.nameLength + 1);  // with its zero byte
        listed.imagePriority = std::max(kind->second, -1);
    }
    if (readError == 0) {
        // Reading each file's attributes is most of a listing's time: a large
        // folder is read by two threads.
        std::vector<Entry> &entries = listing.entries;
        const auto readAttributes = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                Entry &entry = entries[i];
                struct stat st{};
                if (fstatat(dirFd, listing.cName(entry), &st, 0) != 0) {
                    // Gone since it was listed: no longer there. A link whose
                    // target is gone, or any other failure, says nothing
                    // about the file: its item must stay.
                    const int error = errno;
                    struct stat link{};
                    entry.unexamined = error != ENOENT
                                       || fstatat(dirFd, listing.cName(entry), &link, AT_SYMLINK_NOFOLLOW) == 0;
                    continue;
                }
                // Only files are media: a folder named like "x.png" is not an image.
                entry.valid = S_ISREG(st.st_mode);
                if (!entry.valid)
                    continue;
                entry.size = st.st_size;
                entry.modifiedSeconds = st.st_mtim.tv_sec;
                entry.age = now - nanoseconds(st.st_mtim);
            }
        };
        constexpr size_t sharedFrom = 4096;
        if (entries.size() < sharedFrom) {
            readAttributes(0, entries.size());
        } else {
            std::thread other(readAttributes, entries.size() / 2, entries.size());
            readAttributes(0, entries.size() / 2);
            other.join();
        }
        for (const Entry &entry : entries)
            if (entry.unexamined)
                listing.unexamined.emplace_back(listing.baseName(entry), entry.imagePriority < 0);
        std::erase_if(entries, [](const Entry &entry) { return !entry.valid; });
        for (Entry &entry : entries) {
            entry.young = entry.age < 1'000'000'000;
            // Dated in the future is skipped too, but is no reason to come back soon.
            listing.skippedYoungFiles |= entry.young && entry.age >= 0;
        }
    }
    closedir(dir);
    if (readError != 0)
        return fail(Error::fileSystem(readError, path));
    return listing;
}

struct Comparison
{
    ScanChanges changes;
    int total = 0;
};

// Pairs every image with its video (the "-HD" one first) and compares the
// result with the stored rows: new images become rows, rows whose files
// changed get the folder's paths and sizes, rows whose image is gone are
// removed. An item whose files were skipped for their age stays exactly as
// stored until a later scan can read them.
Comparison compare(const FolderListing &listing, const StoredScanRows &stored)
{
    constexpr std::string_view hdSuffix = "-HD";
    const auto view = [](std::string_view text) { return QByteArrayView(text.data(), qsizetype(text.size())); };
    // Views into `listing` and `stored`, which stay as they are from here on.
    QHash<QByteArrayView, const Entry *> images, videos;
    QSet<QByteArrayView> skippedNames;
    images.reserve(qsizetype(listing.entries.size()));
    const auto skip = [&](QByteArrayView base, bool isVideo) {
        skippedNames.insert(base);
        // A "-HD" video belongs to the image without the suffix.
        if (isVideo && base.endsWith(view(hdSuffix)))
            skippedNames.insert(base.chopped(qsizetype(hdSuffix.size())));
    };
    for (const auto &[name, isVideo] : listing.unexamined)
        skip(view(name), isVideo);
    for (const Entry &entry : listing.entries) {
        const QByteArrayView base = view(listing.baseName(entry));
        if (entry.young) {
            // A file renamed over an indexed one (an editor saving, `mv new.png
            // a.png`) is young when the watcher's scan comes; its item must
            // not be dropped meanwhile.
            skip(base, entry.imagePriority < 0);
            continue;
        }
        if (entry.imagePriority < 0) {
            videos.insert(base, &entry);  // the last one listed
            continue;
        }
        const Entry *&best = images[base];
        if (!best || entry.imagePriority < best->imagePriority)
            best = &entry;
    }
    // The entries that give their name's image, in listing order.
    std::vector<bool> chosen(listing.entries.size());
    for (const Entry *entry : std::as_const(images))
        chosen[size_t(entry - listing.entries.data())] = true;
    QHash<QByteArrayView, size_t> storedByName;  // the row's place in `stored`
    storedByName.reserve(qsizetype(stored.rows.size()));
    for (size_t row = 0; row < stored.rows.size(); ++row)
        storedByName.insert(view(stored.name(row)), row);

    std::vector<std::string> extensions;
    for (const QString &extension : ScannerService::imageExtensions)
        extensions.push_back(extension.toStdString());

    Comparison result;
    result.changes.indexedAt = isoTimestampUtf8(QDateTime::currentSecsSinceEpoch());
    std::vector<NewScannedRow> &added = result.changes.added;
    std::vector<qint64> addedDates;  // of each added row's image, in seconds
    const size_t expectedNew = size_t(images.size()) > stored.rows.size() ? size_t(images.size()) - stored.rows.size() : 0;
    added.reserve(expectedNew);
    addedDates.reserve(expectedNew);
    std::string hdName;
    for (size_t index = 0; index < listing.entries.size(); ++index) {
        if (!chosen[index])
            continue;
        const Entry &entry = listing.entries[index];
        const std::string_view base = listing.baseName(entry);
        const auto known = storedByName.find(view(base));
        if (known != storedByName.end() && skippedNames.contains(view(base)))
            continue;  // kept untouched below

        hdName.assign(base);
        hdName += hdSuffix;
        auto video = videos.constFind(view(hdName));
        if (video == videos.cend())
            video = videos.constFind(view(base));

        ScannedRow row;
        row.filename.assign(base);
        row.imagePath = listing.name(entry);
        row.imageExtension = extensions[size_t(entry.imagePriority)];
        row.imageSize = entry.size;
        row.hasVideo = video != videos.cend();
        if (row.hasVideo) {
            row.videoPath = listing.name(**video);
            row.videoSize = (*video)->size;
        }
        ++result.total;
        if (known == storedByName.end()) {
            added.push_back({std::move(row), {}, {}});
            addedDates.push_back(entry.modifiedSeconds);
            continue;
        }
        // A known image keeps its id, name, dates and hidden flag; only what
        // the folder says is compared, and written when it changed.
        if (scannedColumnsDigest(row) != stored.rows[*known].digest)
            result.changes.changed.push_back(std::move(row));
        storedByName.erase(known);
    }
    for (auto it = storedByName.cbegin(); it != storedByName.cend(); ++it) {
        if (skippedNames.contains(it.key()))
            ++result.total;
        else
            result.changes.removed.emplace_back(stored.name(*it));
    }

    // New rows go in newest first, as a whole folder's would, put in order
    // where they are: a large first scan holds hundreds of thousands.
    for (size_t i = 0; i < added.size(); ++i)
        added[i].fileDate = isoTimestampUtf8(addedDates[i]);
    permuteInPlace(added, stableOrder<quint32>(added.size(), [&](quint32 a, quint32 b) {
                       return addedDates[a] > addedDates[b];
                   }));
    // Random ids, handed out in ascending order: the rows then go into the
    // id index at its end instead of all over it, which makes a large first
    // scan's insert a fifth faster.
    std::vector<std::string> ids = newUuidStrings(qsizetype(added.size()));
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < added.size(); ++i)
        added[i].id = std::move(ids[i]);
    return result;
}

// The answer of a database job. A job still queued when the database closes
// (the application quitting during a scan) never runs: its future ends empty.
template <typename T>
Result<T> outcome(QFuture<Result<T>> future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        return fail(Error{QStringLiteral("DatabaseService"), -1, QStringLiteral("The database was closed.")});
    return future.takeResult();  // moved out: a large library's rows are not held twice
}

} // namespace

ScannerService::ScannerService(QString mediaDirectory, std::shared_ptr<DatabaseService> database)
    : m_mediaDirectory(std::move(mediaDirectory))
    , m_database(std::move(database))
{
    if (struct stat folder{}; stat(QFile::encodeName(m_mediaDirectory).constData(), &folder) == 0 && S_ISDIR(folder.st_mode))
        m_folderIdentity = FolderIdentity{quint64(folder.st_dev), quint64(folder.st_ino)};
}

Error ScannerService::folderReplaced(const QString &path)
{
    return Error{QStringLiteral("ScannerService"), 1,
                 QStringLiteral("The library's folder was replaced by another folder: ") + path};
}

bool ScannerService::isScanning() const
{
    std::lock_guard lock(m_gate);
    return m_isScanning;
}

bool ScannerService::enterGate()
{
    std::lock_guard lock(m_gate);
    if (m_isScanning || m_held || (m_lastScanCompleted && Clock::now() - *m_lastScanCompleted < scanCooldown)) {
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
    m_scanEnded.wait(lock, [this] { return !m_isScanning && !m_held; });
    m_isScanning = true;
    m_triggerAbsorbed = false;
}

void ScannerService::leaveGate(bool skippedYoungFiles, bool failed)
{
    std::unique_lock lock(m_gate);
    m_lastScanCompleted = Clock::now();
    m_isScanning = false;
    m_skippedYoungFiles = skippedYoungFiles;
    m_failuresInARow = failed ? m_failuresInARow + 1 : 0;
    passGateOn(lock);
}

void ScannerService::passGateOn(std::unique_lock<std::mutex> &lock)
{
    std::shared_ptr<QPromise<void>> granted;
    if (!m_waitingHolds.empty()) {
        ScanHold *next = m_waitingHolds.front();
        m_waitingHolds.pop_front();
        next->m_hasGate = true;
        m_held = true;
        granted = next->m_promise;
    }
    lock.unlock();
    // Told outside the lock: a continuation may run right here.
    if (granted)
        granted->finish();
    m_scanEnded.notify_all();
}

std::unique_ptr<ScanHold> ScannerService::holdScans()
{
    std::unique_ptr<ScanHold> hold(new ScanHold(shared_from_this()));
    std::unique_lock lock(m_gate);
    if (m_isScanning || m_held) {
        m_waitingHolds.push_back(hold.get());
        return hold;
    }
    hold->m_hasGate = true;
    m_held = true;
    lock.unlock();
    hold->m_promise->finish();
    return hold;
}

void ScannerService::dropHold(ScanHold *hold)
{
    std::unique_lock lock(m_gate);
    if (hold->m_hasGate) {
        m_held = false;
        passGateOn(lock);
        return;
    }
    std::erase(m_waitingHolds, hold);
}

ScanHold::ScanHold(std::shared_ptr<ScannerService> scanner)
    : m_scanner(std::move(scanner))
    , m_promise(std::make_shared<QPromise<void>>())
    , m_granted(m_promise->future())
{
    m_promise->start();
}

ScanHold::~ScanHold()
{
    m_scanner->dropHold(this);
}

Result<ScanResult> ScannerService::scanAndLeaveGate()
{
    bool skippedYoungFiles = false;
    Result<ScanResult> result = runScan(skippedYoungFiles);
    leaveGate(skippedYoungFiles, !result);
    releaseFreedMemory();  // the listing and the stored rows
    if (m_onScanEnded)
        m_onScanEnded(result);
    return result;
}

namespace {

// Scans are background work: below the window, on threads that serve scans
// only. Several libraries scan at once during a move, and scanNow() waits on
// one of these threads for a running scan, so there are enough for all.
QThreadPool *scanPool()
{
    static QThreadPool *const pool = Background::newPool(8);
    return pool;
}

} // namespace

QFuture<Result<ScanResult>> ScannerService::scan()
{
    if (!enterGate())
        return QtFuture::makeReadyFuture(Result<ScanResult>(ScanResult{}));
    return Background::run(scanPool(), [self = shared_from_this()] { return self->scanAndLeaveGate(); });
}

QFuture<Result<ScanResult>> ScannerService::scanNow()
{
    // Waiting for a running scan happens on a pool thread, never the caller's.
    return Background::run(scanPool(), [self = shared_from_this()] {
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
    // The rows are read on the database's thread while this one lists the folder.
    QFuture<Result<StoredScanRows>> reading = m_database->getScannedRows();
    Result<FolderListing> listing = listFolder(m_mediaDirectory);
    // This runs on a pool thread, so waiting on the database here holds no one up.
    const Result<StoredScanRows> stored = outcome(std::move(reading));
    if (!listing)
        return fail(listing.error());
    // The folder this library was opened on, not another one now at its path
    // (a drive unmounted under a running program leaves the empty mount
    // point): compared with it, every item would look deleted.
    if (!m_folderIdentity)
        m_folderIdentity = listing->identity;
    else if (listing->identity != *m_folderIdentity)
        return fail(folderReplaced(m_mediaDirectory));
    skippedYoungFiles = listing->skippedYoungFiles;
    if (!stored)
        return fail(stored.error());

    Comparison compared = compare(*listing, *stored);
    if (m_betweenReadAndWrite)
        m_betweenReadAndWrite();
    const ScanResult result{compared.total, int(compared.changes.added.size()),
                            int(compared.changes.removed.size())};
    if (const VoidResult written = outcome(m_database->applyScan(std::move(compared.changes))); !written)
        return fail(written.error());
    return result;
}
