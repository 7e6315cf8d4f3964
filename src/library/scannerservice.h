#pragma once

#include "shared/error.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DatabaseService;
class ScannerService;

// Keeps the scans of one folder off from when it is granted until it is
// destroyed: see ScannerService::holdScans().
class ScanHold
{
public:
    // Destroyed before it was granted, it gives up its place in the queue.
    ~ScanHold();
    ScanHold(const ScanHold &) = delete;
    ScanHold &operator=(const ScanHold &) = delete;

    // Finishes once no scan runs and the hold has the scanner's gate.
    QFuture<void> granted() const { return m_granted; }

private:
    friend class ScannerService;
    explicit ScanHold(std::shared_ptr<ScannerService> scanner);

    const std::shared_ptr<ScannerService> m_scanner;
    // Shared, so that it can be finished outside the scanner's lock while
    // the hold may be going.
    const std::shared_ptr<QPromise<void>> m_promise;
    const QFuture<void> m_granted;
    bool m_hasGate = false;  // guarded by the scanner's m_gate
};

struct ScanResult
{
    int total = 0;    // items written
    int added = 0;    // items created by this scan
    int removed = 0;  // stored items whose image is gone
    bool operator==(const ScanResult &) const = default;
};

// Which folder a path named when it was looked at (device and inode).
struct FolderIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FolderIdentity &) const = default;
};

// Turns the files of one library folder into the rows of its media table.
// Make it with std::make_shared: a running scan keeps its service alive.
class ScannerService : public std::enable_shared_from_this<ScannerService>
{
public:
    static constexpr std::chrono::seconds scanCooldown{2};
    static constexpr std::chrono::seconds maxRetryDelay{60};
    static inline const QStringList imageExtensions{"png", "jpg", "jpeg", "webp", "gif"};  // best first
    static inline const QStringList videoExtensions{"mp4", "webm", "mov"};

    ScannerService(QString mediaDirectory, std::shared_ptr<DatabaseService> database);

    // Indexes the folder on a background thread. A call made while a scan
    // runs or a hold lasts (see holdScans()), or within scanCooldown of the end
    // of the previous scan, does nothing and gives an empty result.
    QFuture<Result<ScanResult>> scan();
    // Indexes the folder now, cooldown or not, once a running scan or hold has ended:
    // for a caller that changed the folder itself and needs the index to
    // follow before it goes on (a move deleting its sources).
    QFuture<Result<ScanResult>> scanNow();

    // Once a scan() call has finished: when to scan again because that call
    // could not take everything (it was absorbed by the gate, it skipped files
    // still being written, or it failed), or nothing. The folder watcher's
    // handler follows it: otherwise a file copied in would wait for the next
    // unrelated change, since the watcher fires 0.5 s after the copy began,
    // when the file is always younger than one second. A scan that keeps
    // failing (a lock held elsewhere, no descriptors left) is tried again at
    // growing intervals, up to maxRetryDelay.
    std::optional<std::chrono::milliseconds> followUpDelay() const;

    // Keeps scans from running while the hold it gives lasts, for a caller
    // that changes files and rows together (the trash and its undo): a scan
    // that read the rows before such a change and listed the folder after it
    // would add rows of new ids for files whose rows are coming back, or
    // remove rows whose files are. The hold is granted once a running scan
    // has ended, without a thread waiting for that: await granted(). While it
    // has the gate, scan() does nothing, as within the cooldown, and
    // followUpDelay() asks for it again; scanNow() waits. Holds are granted
    // one at a time, in the order asked for.
    std::unique_ptr<ScanHold> holdScans();

    // Called on the scan's thread with the outcome of every scan that passed
    // the gate. Set it before the first scan.
    void setOnScanEnded(std::function<void(const Result<ScanResult> &)> listener) { m_onScanEnded = std::move(listener); }

    // For tests: runs on the scan's thread after the stored rows were read and
    // before the new list is written, where another writer's change can land.
    void setBetweenReadAndWrite(std::function<void()> hook) { m_betweenReadAndWrite = std::move(hook); }

    const QString &mediaDirectory() const { return m_mediaDirectory; }
    // The failure of a scan that found another folder at the library's path
    // than the one it was made for.
    static Error folderReplaced(const QString &path);
    bool isScanning() const;

private:
    friend class ScanHold;
    using Clock = std::chrono::steady_clock;

    bool enterGate();
    void enterGateWhenIdle();
    void leaveGate(bool skippedYoungFiles, bool failed);
    void dropHold(ScanHold *hold);
    // With m_gate locked by `lock`, the gate closed: hands it to the next
    // waiting hold, or opens it. Unlocks.
    void passGateOn(std::unique_lock<std::mutex> &lock);
    Result<ScanResult> scanAndLeaveGate();
    Result<ScanResult> runScan(bool &skippedYoungFiles);

    const QString m_mediaDirectory;
    const std::shared_ptr<DatabaseService> m_database;
    std::function<void()> m_betweenReadAndWrite;
    std::function<void(const Result<ScanResult> &)> m_onScanEnded;
    // The folder the service was made for (or first listed). Touched by the
    // scan that holds the gate only.
    std::optional<FolderIdentity> m_folderIdentity;

    // The gate: checked and set together under the lock, so that of two
    // triggers arriving at once only one scan passes.
    mutable std::mutex m_gate;
    std::condition_variable m_scanEnded;
    bool m_isScanning = false;
    bool m_held = false;  // a ScanHold has the gate
    std::deque<ScanHold *> m_waitingHolds;  // not granted yet, in the order asked for
    std::optional<Clock::time_point> m_lastScanCompleted;  // none: the distant past
    // What the watcher's follow-up needs: a trigger was absorbed since the last
    // scan began, or the last scan skipped files still being written.
    bool m_triggerAbsorbed = false;
    bool m_skippedYoungFiles = false;
    int m_failuresInARow = 0;
};
