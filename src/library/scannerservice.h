#pragma once

#include "shared/error.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

class DatabaseService;

struct ScanResult
{
    int total = 0;    // items written
    int added = 0;    // items created by this scan
    int removed = 0;  // stored items whose image is gone
    bool operator==(const ScanResult &) const = default;
};

// Turns the files of one library folder into the rows of its media table.
// Make it with std::make_shared: a running scan keeps its service alive.
class ScannerService : public std::enable_shared_from_this<ScannerService>
{
public:
    static constexpr std::chrono::seconds scanCooldown{2};
    static inline const QStringList imageExtensions{"png", "jpg", "jpeg", "webp", "gif"};  // best first
    static inline const QStringList videoExtensions{"mp4", "webm", "mov"};

    ScannerService(QString mediaDirectory, std::shared_ptr<DatabaseService> database);

    // Indexes the folder on the background executor. A call made while a scan
    // runs, or within scanCooldown of the end of the previous one, does nothing
    // and gives an empty result.
    QFuture<Result<ScanResult>> scan();

    const QString &mediaDirectory() const { return m_mediaDirectory; }
    bool isScanning() const;

private:
    using Clock = std::chrono::steady_clock;

    bool enterGate();
    void leaveGate();
    Result<ScanResult> runScan();

    const QString m_mediaDirectory;
    const std::shared_ptr<DatabaseService> m_database;

    // The gate: checked and set together under the lock, so that of two
    // triggers arriving at once only one scan passes.
    mutable std::mutex m_gate;
    bool m_isScanning = false;
    std::optional<Clock::time_point> m_lastScanCompleted;  // none: the distant past
};
