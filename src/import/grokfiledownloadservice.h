#pragma once

#include "shared/error.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class GrokPage;

// Fetches a list of files from the generation site into a library folder,
// sending the page's cookies (and no others) with every request. Up to ten
// downloads run at once and starts are at least 0.3 s apart. Each file is
// streamed into a temporary file beside its final name and renamed into place
// only after a complete 2xx answer, so a failed or interrupted download leaves
// nothing behind and the folder watcher never indexes half a file.
// One instance per run; all of it lives on the thread that made it.
class GrokFileDownloadService : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 rateLimitNs = 300'000'000;
    static constexpr int maxConcurrent = 10;

    struct Item
    {
        QUrl url;
        QString filename;  // a plain name inside the destination folder
    };

    struct DownloadResult
    {
        int succeeded = 0;
        int failed = 0;
        int total = 0;
        bool operator==(const DownloadResult &) const = default;
    };

    explicit GrokFileDownloadService(QObject *parent = nullptr);
    ~GrokFileDownloadService() override;

    // Every cookie of the page; empty when there is no page.
    static QList<QNetworkCookie> copyCookies(GrokPage *page);

    // Item i ended: `failure` is empty when it succeeded, else why it failed
    // in a few words ("Not found (404)", "Disk full", ...).
    using Completed = std::function<void(int index, bool ok, const QString &failure)>;

    // Downloads `items` into `folder`. `onItemStarted(i)` comes before item i's
    // request, `onItemCompleted` once after it ended; completions of
    // different items may come in any order. No error leaves the run: each
    // failed item is reported and counted, and the others go on.
    QCoro::Task<Result<DownloadResult>> download(QList<Item> items, QString folder, QList<QNetworkCookie> cookies,
                                                 std::function<void(int)> onItemStarted, Completed onItemCompleted);

private:
    class Transfer;
    void start(int index, const Item &item, const QString &folder, const Completed &onItemCompleted);

    QFuture<void> nextEnding();

    class QNetworkAccessManager *m_network = nullptr;
    std::optional<QPromise<void>> m_ending;  // set while the run waits for an ending
    int m_finished = 0;
    int m_succeeded = 0;
};
