// Downloading the import's files against the local favourites site: the
// pacing and the limit of ten at once, the page's cookies and no others,
// failed answers leaving no file, and files replaced only once complete.
#include "import/grokfiledownloadservice.h"

#include "favouritessite.h"
#include "testsupport.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using Item = GrokFileDownloadService::Item;
using DownloadResult = GrokFileDownloadService::DownloadResult;

namespace {

// What one run reported through its callbacks, keyed by the item's index in the list passed in. An
// index missing from a hash means that the callback did not come for that item.
struct Run
{
    DownloadResult result;
    QList<int> started;
    QHash<int, bool> completed;
    QHash<int, QString> failures;  // why each failed item failed
    // Both time hashes hold milliseconds on the one clock started in download(), so starts and
    // ends can be compared with each other.
    QHash<int, qint64> startedMs;
    QHash<int, qint64> completedMs;
};

// Runs the service to its end and returns what the callbacks recorded. The callbacks write to
// locals by reference, which works because waitFor() returns after the download has finished.
Run download(const QList<Item> &items, const QString &folder, const QList<QNetworkCookie> &cookies)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    GrokFileDownloadService service;
    const Result<DownloadResult> result = QCoro::waitFor(service.download(
        items, folder, cookies,
        [&](int i) {
            run.started << i;
            run.startedMs[i] = clock.elapsed();
        },
        [&](int i, bool ok, const QString &failure) {
            // The checks in here use qFatal because QCOMPARE leaves by a plain return, which a
            // function returning a Run can't do. A second report would otherwise overwrite the
            // first unnoticed.
            if (run.completed.contains(i))
                qFatal("item %d completed twice", i);
            // A success must bring an empty reason and a failure a filled one; either other
            // pairing stops the test program.
            if (ok != failure.isEmpty())
                qFatal("item %d: success and failure disagree", i);
            run.completed[i] = ok;
            if (!ok)
                run.failures[i] = failure;
            run.completedMs[i] = clock.elapsed();
        }));
    // This is a failure of the run as a whole. Failed items do not end up here: they are counted
    // in the result and reported through the second callback.
    if (!result)
        qFatal("download failed: %s", qPrintable(result.error().description()));
    run.result = *result;
    return run;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // The marker separates a file that isn't there from an empty one, which reads as an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class TestGrokDownload : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets its own site, so the list of requests it reads back holds no request of an
    // earlier test.
    void init()
    {
        m_site = std::make_unique<FavouritesSite>();
        QVERIFY(m_site->listen());
        // The library is a folder inside the test's own: a file a faulty
        // build writes beside it stays in this test's folder.
        m_root = std::make_unique<QTemporaryDir>();
        // The Xs are replaced by random characters. As the library lies directly in m_root, the
        // item name "../outside.png" would land in m_root, where a test can look for it.
        m_folder = std::make_unique<QTemporaryDir>(m_root->filePath("library-XXXXXX"));
        QVERIFY(m_folder->isValid());
    }

    // No items means no callbacks and a result of zeros, without an error.
    void emptyListReturnsAtOnce()
    {
        const Run run = download({}, m_folder->path(), pageCookies());
        QCOMPARE(run.result, (DownloadResult{0, 0, 0}));
        QVERIFY(run.started.isEmpty() && run.completed.isEmpty());
    }

    void answersDecideWhatIsWritten()
    {
        m_site->serve("/files/ok.png", 200, "image bytes");
        // An answer of 204 with no body counts as a success and still produces a file, an empty
        // one.
        m_site->serve("/files/empty.mp4", 204, {});
        m_site->serve("/files/missing.png", 404, "not found page");
        m_site->serve("/files/broken.mp4", 500, "server error page");
        testsupport::writeFile(m_folder->path(), "replace.png", "old contents");
        m_site->serve("/files/new.png", 200, "new contents");

        // The last two items ask for the address that works for item 0, so their failure can come
        // from the file name alone.
        const Run run = download({{url("/files/ok.png"), "ok.png"},
                                  {url("/files/empty.mp4"), "empty.mp4"},
                                  {url("/files/missing.png"), "missing.png"},
                                  {url("/files/broken.mp4"), "broken.mp4"},
                                  {url("/files/new.png"), "replace.png"},
                                  {url("/files/ok.png"), "../outside.png"},
                                  {url("/files/ok.png"), ".."}},
                                 m_folder->path(), pageCookies());
        // Items 0, 1 and 4 succeed, items 2, 3, 5 and 6 fail: 3 and 4 out of 7.
        QCOMPARE(run.result, (DownloadResult{3, 4, 7}));
        // Items with a refused name are reported as started too, so each index in the list gets
        // both a start and an end.
        QCOMPARE(run.started, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
        const QHash<int, bool> expected{{0, true}, {1, true}, {2, false}, {3, false}, {4, true}, {5, false}, {6, false}};
        QCOMPARE(run.completed, expected);
        const QHash<int, QString> reasons{{2, "Not found (404)"},
                                          {3, "Server error (500)"},
                                          {5, "Not a safe file name"},
                                          {6, "Not a safe file name"}};
        QCOMPARE(run.failures, reasons);

        QCOMPARE(contents(m_folder->filePath("ok.png")), QByteArray("image bytes"));
        // Equality with an empty array also proves that the file exists, since contents() answers
        // "<missing>" for an absent one.
        QCOMPARE(contents(m_folder->filePath("empty.mp4")), QByteArray());
        QCOMPARE(contents(m_folder->filePath("replace.png")), QByteArray("new contents"));
        // Failed items leave nothing, not even a temporary file, and nothing lands outside.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{"empty.mp4", "ok.png", "replace.png"}));
        QVERIFY(!QFile::exists(m_root->filePath("outside.png")));
    }

    void sendsThePageCookiesAndNoOthers()
    {
        m_site->serve("/files/a.png", 200, "a");
        QNetworkCookie elsewhere("tracker", "other-site");
        // This cookie belongs to another host. It is handed to the run together with the session
        // cookie, and must be held back when the request goes to the local site.
        elsewhere.setDomain("example.org");
        elsewhere.setPath("/");
        const Run run = download({{url("/files/a.png"), "a.png"}}, m_folder->path(), {m_site->sessionCookie(), elsewhere});
        QCOMPARE(run.result, (DownloadResult{1, 0, 1}));
        const FavouritesSite::Request request = m_site->requests().constLast();
        QCOMPARE(request.path, QStringLiteral("/files/a.png"));
        const QNetworkCookie session = m_site->sessionCookie();
        // Compares the whole header, so a second cookie sent along would fail here too.
        QCOMPARE(request.cookieHeader, session.name() + '=' + session.value());

        // The cookies were the run's own: another request of the program carries none.
        QNetworkAccessManager other;
        QNetworkReply *reply = other.get(QNetworkRequest(url("/files/a.png")));
        QTRY_VERIFY(reply->isFinished());
        // The site answers 403 to a request without its session cookie, which shows that the run's
        // cookies did not reach this separate manager.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        QVERIFY(m_site->requests().constLast().cookieHeader.isEmpty());
        delete reply;

        // Without the page's cookies the site refuses the media.
        const Run refused = download({{url("/files/a.png"), "b.png"}}, m_folder->path(), {});
        QCOMPARE(refused.result, (DownloadResult{0, 1, 1}));
        QCOMPARE(refused.failures.value(0), QString("Refused (403)"));  // the page's cookie was missing
        QVERIFY(!QFile::exists(m_folder->filePath("b.png")));
    }

    void startsTenAtMostAndPacesThem()
    {
        QList<Item> items;
        // Ten downloads fill the limit, the eleventh has to wait for a free place, and the twelfth
        // shows that the pacing goes on afterwards.
        for (int i = 0; i < 12; ++i) {
            const QString path = QStringLiteral("/files/slow%1.png").arg(i);
            // The first ten are still running when the eleventh is due.
            m_site->serve(path, 200, QByteArray::number(i), i < 10 ? 3500 : 0);
            // The body served is the item's number, so the last loop notices when two downloads
            // running at once swap their files.
            items << Item{url(path), QStringLiteral("slow%1.png").arg(i)};
        }
        const Run run = download(items, m_folder->path(), pageCookies());
        QCOMPARE(run.result, (DownloadResult{12, 0, 12}));
        QCOMPARE(run.started.size(), 12);
        QCOMPARE(run.started.first(), 0);
        // Each start must come at least 290 ms after the one before. At about that pace the tenth
        // starts near 2.6 s and the eleventh would be due near 2.9 s, before the first 3.5 s
        // answer is through.
        for (int i = 1; i < 12; ++i)
            QVERIFY2(run.startedMs[i] - run.startedMs[i - 1] >= 290,
                     qPrintable(QStringLiteral("item %1 started %2 ms after the one before")
                                    .arg(i).arg(run.startedMs[i] - run.startedMs[i - 1])));
        // The earliest end among the first ten marks when a place became free. Items 10 and 11 are
        // left out, as they can't end before they have started.
        qint64 firstEnd = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 10; ++i)
            firstEnd = std::min(firstEnd, run.completedMs[i]);
        // Item 10 may not start in the moment a place is free: the pause between starts is counted
        // from that ending.
        QVERIFY(run.startedMs[10] >= firstEnd + 290);  // an ending, then the pause
        for (int i = 0; i < 12; ++i)
            QCOMPARE(contents(m_folder->filePath(QStringLiteral("slow%1.png").arg(i))), QByteArray::number(i));
    }

    void anInterruptedDownloadLeavesNothing()
    {
        // A server that promises 100,000 bytes, sends 1,000 and hangs up.
        QTcpServer cutter;
        QVERIFY(cutter.listen(QHostAddress::LocalHost));
        // The server speaks just enough HTTP for one request: it waits for the first bytes,
        // ignores what they say and sends its fixed answer.
        connect(&cutter, &QTcpServer::newConnection, this, [&cutter] {
            QTcpSocket *socket = cutter.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100000\r\n\r\n");
                socket->write(QByteArray(1000, 'v'));
                socket->flush();
                // Closes after the written bytes have gone out, so the client does receive the
                // start of a body. The abort() in the next test drops the connection at once.
                socket->disconnectFromHost();
            });
        });
        // The target exists already and has to survive. Were the new bytes written straight into
        // it, the 1,000 that arrive would destroy the earlier video.
        testsupport::writeFile(m_folder->path(), "post.mp4", "the earlier video");
        const QUrl cut(QStringLiteral("http://127.0.0.1:%1/generated/x/generated_video.mp4").arg(cutter.serverPort()));
        const Run run = download({{cut, "post.mp4"}}, m_folder->path(), pageCookies());
        QCOMPARE(run.result, (DownloadResult{0, 1, 1}));
        QCOMPARE(contents(m_folder->filePath("post.mp4")), QByteArray("the earlier video"));
        // The listing includes hidden files, so a temporary file with a leading dot would show up
        // as a second entry.
        QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"post.mp4"});
    }

    // Failures without an answer: nobody listening, and an answer cut short.
    void lostConnectionsAreSaid()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        // Listening and closing again yields a port that the system had free and on which nobody
        // answers now, so the connection is refused.
        closed.close();
        QTcpServer cutting;
        QVERIFY(cutting.listen(QHostAddress::LocalHost));
        connect(&cutting, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = cutting.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nonly the start");
                socket->flush();
                socket->abort();
            });
        });
        const auto local = [](quint16 port) { return QUrl(QStringLiteral("http://127.0.0.1:%1/f").arg(port)); };
        const Run run = download({{local(closedPort), "refused.png"}, {local(cutting.serverPort()), "cut.png"}},
                                 m_folder->path(), {});
        // Both servers are gone for the client, but the reasons differ: item 0 gets no connection,
        // item 1 loses one after 14 of 100,000 promised bytes.
        QCOMPARE(run.failures, (QHash<int, QString>{{0, "Connection refused"}, {1, "Connection lost"}}));
        QVERIFY(QDir(m_folder->path()).isEmpty());
    }

    // A library folder on a full or read-only drive (a real tmpfs): the item
    // fails with the reason, and no partial file stays.
    void writeFailuresAreSaid()
    {
        const testsupport::Tmpfs drive(m_root->filePath("drive"), QStringLiteral("256k"));
        // Without the right to mount there is no small drive to fill, so the test is skipped
        // rather than failed.
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        // 1 << 20 is 1,048,576 bytes, four times the drive's 256k, so writing runs out of room
        // partway through the file.
        m_site->serveGenerated("/files/large.mp4", 1 << 20);
        m_site->serve("/files/small.png", 200, "small");
        Run run = download({{url("/files/large.mp4"), "large.mp4"}}, drive.folder, pageCookies());
        QCOMPARE(run.failures, (QHash<int, QString>{{0, "Disk full"}}));
        QCOMPARE(QDir(drive.folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

        // The second run fails for another reason: its file of five bytes would fit, but the drive
        // can no longer be written to.
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", drive.folder}), 0);
        run = download({{url("/files/small.png"), "small.png"}}, drive.folder, pageCookies());
        QCOMPARE(run.failures, (QHash<int, QString>{{0, "Library folder not writable"}}));
    }

private:
    // The site's port is known once it listens, so paths are resolved against its base address at
    // the time of the call.
    QUrl url(const QString &path) const { return m_site->baseUrl().resolved(QUrl(path)); }
    QList<QNetworkCookie> pageCookies() const { return {m_site->sessionCookie()}; }

    std::unique_ptr<FavouritesSite> m_site;
    // Declared before m_folder, which lies inside it: members go in reverse order, so the inner
    // folder is removed first.
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(TestGrokDownload)
#include "tst_grokdownload.moc"
