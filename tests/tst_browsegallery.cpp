#include "fakegrokpage.h"
#include "favouritessite.h"
#include "import/browsegalleryviewmodel.h"
#include "import/downloadnames.h"
#include "import/pagescript.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::makeItem;
using LibStatus = GalleryItemLibraryStatus;
using DownloadStatus = GalleryItemDownloadStatus;
using VideoType = GalleryItem::VideoType;

namespace {

// Pads n to eight decimal digits, so uuid(1) starts with 00000001 and different numbers give
// different ids. A number above 99999999 would widen the first group and break the uuid shape.
QString uuid(int n)
{
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QLatin1Char('0'));
}

// The uuid stands as its own part of the path, which is where the gallery finds the video's id.
QUrl sdVideo(int n)
{
    return QUrl(QStringLiteral("https://assets.example/users/u/generated/%1/generated_video.mp4").arg(uuid(n)));
}

// Differs from the SD address in the "_hd" of the file name alone. That marker turns the stored
// name from "p.mp4" into "p-HD.mp4".
QUrl hdVideo(int n)
{
    return QUrl(QStringLiteral("https://assets.example/users/u/generated/%1/generated_video_hd.mp4").arg(uuid(n)));
}

// SD and HD posts both carry a video; None leaves the addresses of a post unset.
enum class PostVideo { None, SD, HD };

// A detected post; `n` numbers its video.
DetectedMediaItem post(const QString &id, PostVideo video, int n = 1,
                       QUrl imageURL = QUrl("https://assets.example/users/u/img/content.jpg"))
{
    DetectedMediaItem item;
    item.id = id;
    item.imageURL = imageURL;
    // An SD post gets an HD address too, with the status Unavailable. So a test that expects SD
    // also shows that the status decides, not the mere presence of an address.
    if (video != PostVideo::None) {
        item.videoURL = sdVideo(n);
        item.hdVideoURL = hdVideo(n);
        item.hdStatus = video == PostVideo::HD ? HDStatus::Available : HDStatus::Unavailable;
    }
    return item;
}

// What the library already holds for a post, from no row at all to an image with its HD video.
// VideoWithoutPath claims a video but names no file, so nothing tells whether it is SD or HD.
enum class Row { None, ImageOnly, SDVideo, HDVideo, VideoWithoutPath };

// The library's row for the image `name`.
MediaItem libraryRow(const QString &name, Row kind)
{
    MediaItem item = makeItem(name);
    // hasVideo and the path are set separately, because VideoWithoutPath needs the first without
    // the second.
    item.hasVideo = kind == Row::SDVideo || kind == Row::HDVideo || kind == Row::VideoWithoutPath;
    if (kind == Row::SDVideo)
        item.setVideoPath(name + ".mp4");
    // The "-HD" in the path is what marks the kept video as HD. Without it the same row would be
    // offered an HD upgrade.
    if (kind == Row::HDVideo)
        item.setVideoPath(name + "-HD.mp4");
    return item;
}

// A few lines of HTTP on 127.0.0.1: /img/... and /slow/... answer a small
// PNG (/slow/ only when released), /big/... a large one, /text/... a text,
// anything else 404. Every request head is kept.
QStringList texts(const QVariantList &parts)
{
    // Flattens the footer's maps into plain strings, so that one comparison checks the wording,
    // the order and the busy mark. A busy part reads "Unliking 1 remaining... [busy]"; a part
    // without a "busy" key counts as not busy.
    QStringList result;
    for (const QVariant &part : parts) {
        const QVariantMap map = part.toMap();
        result << map.value("text").toString() + (map.value("busy").toBool() ? " [busy]" : "");
    }
    return result;
}

// Answers one request per connection and then closes it. It lives on the test's own thread, so
// nothing is accepted or answered until the test lets the event loop run, by a QTRY_ macro or a
// wait.
class ImageServer : public QObject
{
public:
    QTcpServer server;
    // One entry per request in order of arrival; its size tells a test how many fetches were
    // really made.
    QList<QByteArray> heads;
    // Sockets whose answer waits for releaseHeld(). A socket deletes itself when the client hangs
    // up, as on a cancelled fetch, so the pointers must be able to turn null.
    QList<QPointer<QTcpSocket>> held;
    // The small picture, 40 by 30, encoded once and sent for every /img/ and /slow/ path.
    QByteArray png;

    ImageServer()
    {
        png = encode(40, 30);
        // Port 0 lets the system choose a free port, so test programs running side by side do not
        // collide. url() is of use only after this call, since it asks for the chosen port.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Takes all connections that are waiting, as several may have queued up by the time
            // the signal is handled.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The server would otherwise keep each finished socket until its own end.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QUrl url(const QString &path) const
    {
        // The path follows the port directly, so it must begin with a slash.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }

    void releaseHeld()
    {
        // The list is emptied before the first answer goes out, so no socket is answered twice and
        // a later wait on held.size() counts new requests only.
        for (const QPointer<QTcpSocket> &socket : std::exchange(held, {}))
            if (socket)
                answer(socket, "/slow/");
    }

private:
    // Encodes a picture of one flat colour in memory. The colour never matters to a test, the size
    // does.
    static QByteArray encode(int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }

    // Collects a request's head, which may arrive in several pieces. The bytes so far are kept in
    // a property of the socket, so parallel connections do not mix.
    void read(QTcpSocket *socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        socket->setProperty("buffer", buffer);
        // A blank line ends the head; until it has come, the next readyRead goes on from the
        // stored bytes.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        heads << head;
        // The path is the second word of the request line: "GET /img/1.png HTTP/1.1" gives
        // "/img/1.png". value() yields an empty path when there is no second word, which ends in a
        // 404 rather than a crash.
        const QByteArray path = head.split(' ').value(1);
        if (path.startsWith("/slow/"))
            held << socket;
        else
            answer(socket, path);
    }

    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        // These defaults are the whole answer for /img/ and /slow/; the branches below change them
        // for the other paths.
        QByteArray status = "200 OK", type = "image/png", body = png;
        if (path.startsWith("/big/")) {
            // Static, so the costly encoding of the large picture is done at the first request for
            // it and not again.
            static const QByteArray bigPng = encode(4000, 3000);
            body = bigPng;
        } else if (path.startsWith("/text/")) {
            // The status stays 200 here: the fetch succeeds and the failure comes from the
            // content, unlike the 404 below.
            type = "text/plain";
            body = "not a picture";
        } else if (!path.startsWith("/img/") && !path.startsWith("/slow/")) {
            status = "404 Not Found";
            type = "text/plain";
            body = "missing";
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes the connection only after the bytes still waiting have been written, so the body
        // is not cut short.
        socket->disconnectFromHost();
    }
};

} // namespace

// The browse gallery: posts against the library, selection, the download
// list and its progress, unlike and upscale runs on a stand-in page, and
// thumbnails fetched from a real HTTP server on loopback.
class TestBrowseGallery : public QObject
{
    Q_OBJECT

private:
    // Raw pointers that init() fills and cleanup() frees. A test that deletes the gallery itself
    // must set the pointer to null, or cleanup() would delete it a second time.
    GrokImportViewModel *importVM = nullptr;
    FakeGrokPage *page = nullptr;
    BrowseGalleryViewModel *gallery = nullptr;
    // Watches the gallery for broken model rules during every test, such as rows changing without
    // the matching signals. It must go before the gallery does.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Splits the posts into the two things the gallery takes: a hash by id and the order of the
    // ids. Ids should differ, since a repeated one would keep just its last post in the hash yet
    // stand twice in the order.
    void populate(const QList<DetectedMediaItem> &posts, const QList<MediaItem> &library = {})
    {
        QHash<QString, DetectedMediaItem> detected;
        QStringList order;
        for (const DetectedMediaItem &p : posts) {
            detected.insert(p.id, p);
            order << p.id;
        }
        gallery->populate(detected, order, library);
    }

    // Looks a card up by its post id. The reference points into the gallery's own list, so read it
    // at once and do not keep it across a populate().
    const GalleryItem &item(const QString &id) const
    {
        for (const GalleryItem &i : gallery->items())
            if (i.id == id)
                return i;
        // qFatal() ends the program, so a mistyped id stops the run at once and the function needs
        // no return value here.
        qFatal("no item %s", qPrintable(id));
    }

    // The ids come in the order of the cards, not in the order they were selected.
    QStringList selectedIds() const
    {
        QStringList ids;
        for (const GalleryItem &i : gallery->items())
            if (i.isSelected)
                ids << i.id;
        return ids;
    }

    // The position of a name in this list is the index that fileDownloadStarted() and
    // fileDownloadCompleted() expect.
    QStringList names() const
    {
        QStringList names;
        for (const auto &file : gallery->filesToDownload())
            names << file.second;
        return names;
    }

    // Runs the download calls as the screen does, with the outcome of each file.
    void download(const QString &folder, const QList<bool> &outcomes)
    {
        gallery->buildDownloadList(folder);
        // A mismatch fails the test but leaves only this helper, so the caller's next lines may
        // still run and report further failures. One outcome is needed per file, not per post.
        QCOMPARE(gallery->filesToDownload().size(), outcomes.size());
        gallery->startDownloading();
        for (int i = 0; i < outcomes.size(); ++i) {
            gallery->fileDownloadStarted(i);
            gallery->fileDownloadCompleted(i, outcomes[i]);
        }
        // Moves the gallery to its Done phase and, when automatic unliking is on, the unlike run
        // follows.
        gallery->downloadsFinished();
    }

    // Posts of the local site as the page reports them: HD where the site has it.
    QList<DetectedMediaItem> sitePosts(const FavouritesSite &site, const QList<int> &indexes) const
    {
        QList<DetectedMediaItem> posts;
        for (int i : indexes) {
            const FavouritesSite::Post &p = FavouritesSite::posts().at(i);
            DetectedMediaItem d;
            d.id = p.domId;
            d.imageURL = site.imageUrl(p);
            // A videoMarkOnly post is reported without any video address even if the site gives it
            // a uuid, so the gallery sees it as a plain image.
            if (!p.videoUuid.isEmpty() && p.kind != FavouritesSite::PostKind::videoMarkOnly) {
                d.videoURL = site.videoUrl(p);
                d.hdVideoURL = site.hdVideoUrl(p);
                d.hdStatus = site.hasHD(p) ? HDStatus::Available : HDStatus::Unavailable;
            }
            posts << d;
        }
        return posts;
    }

private slots:
    // Runs before every test and before every data row, so no selection, status or script is
    // carried from one to the next.
    void init()
    {
        importVM = new GrokImportViewModel;
        page = new FakeGrokPage;
        importVM->setWebView(page);
        gallery = new BrowseGalleryViewModel;
        gallery->setImportViewModel(importVM);
        // Attached while the gallery is still empty, so it sees the very first populate(). In this
        // mode a broken model rule fails the running test.
        tester = std::make_unique<QAbstractItemModelTester>(gallery,
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Frees the objects in reverse order of their making, each user before what it uses: the
    // tester watches the gallery, the gallery points to the import model, and that one to the
    // page. Deleting a null gallery does nothing.
    void cleanup()
    {
        tester.reset();
        delete gallery;
        delete importVM;
        delete page;
    }

    // Each row pairs what the library holds with what the post offers. A missing video beats
    // everything else, and an upgrade needs both an HD video on the post and a kept file known to
    // be SD.
    void libraryStatus_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<PostVideo>("video");
        QTest::addColumn<LibStatus>("status");
        QTest::newRow("not in the library") << Row::None << PostVideo::SD << LibStatus::New;
        QTest::newRow("image only, post has a video") << Row::ImageOnly << PostVideo::SD << LibStatus::NewVideoAvailable;
        QTest::newRow("image only, post has none") << Row::ImageOnly << PostVideo::None << LibStatus::InLibrary;
        QTest::newRow("SD video kept, HD available") << Row::SDVideo << PostVideo::HD << LibStatus::HdUpgradeAvailable;
        QTest::newRow("SD video kept, SD only") << Row::SDVideo << PostVideo::SD << LibStatus::InLibrary;
        QTest::newRow("-HD video kept, HD available") << Row::HDVideo << PostVideo::HD << LibStatus::InLibrary;
        // With no path the kept video cannot be told to be SD, so no upgrade is offered although
        // HD is available.
        QTest::newRow("video without a path") << Row::VideoWithoutPath << PostVideo::HD << LibStatus::InLibrary;
    }
    void libraryStatus()
    {
        QFETCH(Row, row);
        QFETCH(PostVideo, video);
        QFETCH(LibStatus, status);
        // If rows were matched by the start of a name or without its last part, "p.x" would pass
        // for "p" and the first data row would no longer come out as New.
        QList<MediaItem> library{makeItem("unrelated"), makeItem("p.x")};  // "p.x" is not "p"
        if (row != Row::None) {
            library << libraryRow("p", row);
            library.last().hidden = true;  // hidden rows are in the library too
        }
        populate({post("p", video)}, library);
        QCOMPARE(item("p").libraryStatus, status);
        // The value is checked a second time through the model's role, which must agree with the
        // item.
        QCOMPARE(gallery->data(gallery->index(0), BrowseGalleryViewModel::LibraryStatusRole).value<LibStatus>(),
                 status);
    }

    void populateFollowsTheDetectionOrder()
    {
        // Claims HD but has no address to fetch it from, so the card must fall back to the SD
        // video.
        DetectedMediaItem hdWithoutAddress = post("hd-no-address", PostVideo::HD, 3);
        hdWithoutAddress.hdVideoURL.reset();
        DetectedMediaItem checking = post("checking", PostVideo::SD, 4);
        // Until the HD check has answered, the post counts as SD.
        checking.hdStatus = HDStatus::Checking;
        DetectedMediaItem noUuid = post("no-uuid", PostVideo::SD);
        // No part of this path is a uuid, so the video can be downloaded but has no id.
        noUuid.videoURL = QUrl("https://assets.example/clip/generated_video.mp4");

        // A hash keeps no order, so the order of the cards can come from the second argument
        // alone. "not-detected" stands in that order without a post behind it and must give no
        // card.
        QHash<QString, DetectedMediaItem> detected;
        for (const DetectedMediaItem &p : {post("hd", PostVideo::HD, 1), post("sd", PostVideo::SD, 2),
                                           post("none", PostVideo::None), hdWithoutAddress, checking, noUuid})
            detected.insert(p.id, p);
        const QStringList order{"none", "hd", "not-detected", "sd", "hd-no-address", "checking", "no-uuid"};
        gallery->populate(detected, order, {});

        QStringList ids;
        for (const GalleryItem &i : gallery->items())
            ids << i.id;
        QCOMPARE(ids, (QStringList{"none", "hd", "sd", "hd-no-address", "checking", "no-uuid"}));
        QCOMPARE(item("hd").videoType, VideoType::Hd);
        QCOMPARE(item("hd").videoURL, hdVideo(1));
        QCOMPARE(item("hd").videoId, uuid(1));  // from the SD address
        QCOMPARE(item("sd").videoType, VideoType::Sd);
        QCOMPARE(item("sd").videoURL, sdVideo(2));
        QCOMPARE(item("none").videoType, std::nullopt);
        QCOMPARE(item("none").videoURL, std::nullopt);
        QCOMPARE(item("hd-no-address").videoType, VideoType::Sd);
        QCOMPARE(item("checking").videoType, VideoType::Sd);
        QCOMPARE(item("no-uuid").videoId, std::nullopt);
        // New cards start without selection, status or picture. The statuses are optional, so
        // "nothing happened yet" is told apart from "pending".
        for (const GalleryItem &i : gallery->items()) {
            QVERIFY(!i.isSelected && !i.downloadStatus && !i.unlikeStatus && !i.upscaleStatus);
            QVERIFY(i.thumbnail.isNull());
        }
        const QModelIndex none = gallery->index(0);
        // An unset optional must come out of the model as an invalid QVariant, not as the first
        // value of its enum.
        QCOMPARE(gallery->data(none, BrowseGalleryViewModel::VideoTypeRole), QVariant());
        QCOMPARE(gallery->data(none, BrowseGalleryViewModel::DownloadStatusRole), QVariant());
        QCOMPARE(gallery->data(gallery->index(1), BrowseGalleryViewModel::VideoTypeRole).value<VideoType>(),
                 VideoType::Hd);
    }

    // Cards stand in page order: by the page position, posts without one
    // after all with one, and ties and the rest in the detection order; a
    // post that came last (its video arrived late) keeps its place on the page.
    void populateFollowsThePagePositions()
    {
        // Builds posts that differ in id and position only.
        const auto placed = [](const QString &id, std::optional<double> position) {
            DetectedMediaItem item = post(id, PostVideo::None);
            item.pagePosition = position;
            return item;
        };
        QHash<QString, DetectedMediaItem> detected;
        // The positions cover the awkward cases: negative, zero, fractional, equal, missing, and
        // one far beyond the range of a 32-bit integer, so storing them as int would go wrong.
        for (const DetectedMediaItem &p : {placed("unplaced-1", std::nullopt), placed("b", 2), placed("a", 1),
                                           placed("unplaced-2", std::nullopt), placed("tie", 1), placed("frac", 1.5),
                                           placed("neg", -0.5), placed("late-video", 0), placed("far", 4e15)})
            detected.insert(p.id, p);
        const QStringList order{"unplaced-1", "b",   "a",   "not-detected", "unplaced-2",
                                "tie",        "far", "frac", "neg",          "late-video"};
        gallery->populate(detected, order, {});

        QStringList ids;
        for (const GalleryItem &i : gallery->items())
            ids << i.id;
        // By position: -0.5, 0, 1, 1, 1.5, 2, 4e15, then the two without one. "a" and "tie" share
        // position 1, and "a" goes first because it was detected earlier.
        QCOMPARE(ids, (QStringList{"neg", "late-video", "a", "tie", "frac", "b", "far", "unplaced-1", "unplaced-2"}));

        // Without any position the detection order stands.
        for (DetectedMediaItem &p : detected)
            p.pagePosition.reset();
        // A second populate() replaces the cards, so no trace of the earlier sorting may remain.
        gallery->populate(detected, order, {});
        ids.clear();
        for (const GalleryItem &i : gallery->items())
            ids << i.id;
        QCOMPARE(ids, (QStringList{"unplaced-1", "b", "a", "unplaced-2", "tie", "far", "frac", "neg", "late-video"}));
    }

    void selection()
    {
        const QList<MediaItem> library{libraryRow("kept", Row::ImageOnly)};
        populate({post("hd", PostVideo::HD, 1), post("sd", PostVideo::SD, 2), post("none", PostVideo::None),
                  post("kept", PostVideo::None)},
                 library);
        // Created after populate(), so that it counts the changes made by selecting and nothing
        // before.
        QSignalSpy counts(gallery, &BrowseGalleryViewModel::countsChanged);
        gallery->toggleSelection("sd");
        QCOMPARE(selectedIds(), QStringList{"sd"});
        QCOMPARE(gallery->selectedSDCount(), 1);
        gallery->selectAll();
        QCOMPARE(gallery->selectedCount(), 4);
        // Each of these calls replaces the selection instead of adding to it: four selected posts
        // become two, then one.
        gallery->selectAllWithVideos();
        QCOMPARE(selectedIds(), (QStringList{"hd", "sd"}));
        gallery->selectAllWithHDVideos();
        QCOMPARE(selectedIds(), QStringList{"hd"});
        gallery->selectAllInLibrary();
        QCOMPARE(selectedIds(), QStringList{"kept"});
        QCOMPARE(gallery->selectedInLibraryCount(), 1);
        QCOMPARE(gallery->inLibraryCount(), 1);
        gallery->toggleSelection("kept");
        // An id without a card must be ignored, and without a signal too.
        gallery->toggleSelection("nobody");
        QVERIFY(selectedIds().isEmpty());
        // Read by its property name, which also shows that the count is reachable from outside
        // C++.
        QCOMPARE(gallery->property("selectedCount").toInt(), 0);
        // Six changes: two toggles that hit a card and four select calls. The toggle of "nobody"
        // must not make it seven.
        QCOMPARE(counts.count(), 6);
    }

    void selectionOnlyWhileBrowsing()
    {
        QTemporaryDir dir;
        populate({post("a", PostVideo::SD, 1), post("b", PostVideo::SD, 2)});
        gallery->toggleSelection("a");
        gallery->buildDownloadList(dir.path());
        gallery->startDownloading();
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Downloading);
        QCOMPARE(gallery->count(), 1);  // only the selection stays
        // The first pass runs in the Downloading phase and the second in Done. In both, the
        // selection calls must leave "a" selected, and finishing a second time must leave the
        // phase at Done.
        for (int phase = 0; phase < 2; ++phase) {
            gallery->deselectAll();
            gallery->toggleSelection("a");
            gallery->selectAllInLibrary();
            QCOMPARE(selectedIds(), QStringList{"a"});
            gallery->downloadsFinished();
            QCOMPARE(gallery->phase(), BrowseGalleryPhase::Done);
        }
    }

    // An image keeps the extension of its address and falls back to ".png"; a video is stored as
    // ".mp4", with "-HD" before it when the address has the HD marker.
    void downloadNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isVideo");
        QTest::addColumn<QString>("name");
        QTest::newRow("image with extension") << "https://h.example/a/b.webp" << false << "p.webp";
        QTest::newRow("image without extension") << "https://h.example/a/content" << false << "p.png";
        // Looking for the last dot in the whole path would find the one in "a.b" and make
        // "b/content" the extension.
        QTest::newRow("dot in a folder only") << "https://h.example/a.b/content" << false << "p.png";
        QTest::newRow("query not part of the path") << "https://h.example/x.jpg?as=y.gif" << false << "p.jpg";
        QTest::newRow("HD video") << hdVideo(1).toString() << true << "p-HD.mp4";
        QTest::newRow("SD video") << sdVideo(1).toString() << true << "p.mp4";
    }
    void downloadNames()
    {
        QFETCH(QString, url);
        QFETCH(bool, isVideo);
        QFETCH(QString, name);
        QCOMPARE(isVideo ? DownloadNames::videoFileName("p", QUrl(url)) : DownloadNames::imageFileName("p", QUrl(url)),
                 name);
    }

    void plainFileNames()
    {
        // Leading dots and spaces are allowed. "..." is an ordinary file name; one dot and two
        // dots are the special ones.
        for (const QString &name : {QString("abc"), QString(".hidden"), QString("..."), QString("a b.png")})
            QVERIFY2(DownloadNames::isPlainFileName(name), qPrintable(name));
        // These would name no file, a folder or something in another folder. The length passed to
        // fromUtf16() keeps the NUL inside the string; systems that take names as C strings would
        // cut the name there.
        for (const QString &name : {QString(), QString("."), QString(".."), QString("a/b"), QString("/abs"),
                                    QString::fromUtf16(u"a\u0000b", 3)})
            QVERIFY2(!DownloadNames::isPlainFileName(name), qPrintable(name));
    }

    void downloadListByLibraryStatus()
    {
        QTemporaryDir dir;
        const QList<MediaItem> library{libraryRow("imageonly", Row::ImageOnly), libraryRow("kept", Row::SDVideo),
                                       libraryRow("upgrade", Row::SDVideo)};
        // One post for each way a post can add to the list: both files, only the video, only the
        // HD video, only the image, or nothing at all.
        populate({post("new", PostVideo::HD, 1, QUrl("https://a.example/i/new.jpg")), post("imageonly", PostVideo::SD, 2),
                  post("kept", PostVideo::SD, 3), post("upgrade", PostVideo::HD, 4),
                  post("still", PostVideo::None, 5, QUrl("https://a.example/i/content")), post("unselected", PostVideo::SD, 6)},
                 library);
        QCOMPARE(item("imageonly").libraryStatus, LibStatus::NewVideoAvailable);
        QCOMPARE(item("upgrade").libraryStatus, LibStatus::HdUpgradeAvailable);
        gallery->selectAll();
        gallery->toggleSelection("unselected");

        // "new" gives files 0 and 1, an image and an HD video. "imageonly" and "upgrade" give one
        // video each, since their images are in the library. "still" gives an image, named ".png"
        // because its address has no extension. "kept" gives none.
        gallery->buildDownloadList(dir.path());
        QCOMPARE(names(), (QStringList{"new.jpg", "new-HD.mp4", "imageonly.mp4", "upgrade-HD.mp4", "still.png"}));
        QCOMPARE(gallery->filesToDownload()[1].first, hdVideo(1));
        QCOMPARE(gallery->filesToDownload()[2].first, sdVideo(2));
        // Results are reported by file index, and this map leads from there back to the card; the
        // two files of "new" share one post.
        QCOMPARE(gallery->fileToPostId(),
                 (QHash<int, QString>{{0, "new"}, {1, "new"}, {2, "imageonly"}, {3, "upgrade"}, {4, "still"}}));

        // Built again, the list starts afresh.
        gallery->buildDownloadList(dir.path());
        QCOMPARE(gallery->filesToDownload().size(), 5);

        gallery->startDownloading();
        // Six posts become five: the unselected one leaves, while "kept" stays although it has no
        // file to fetch.
        QCOMPARE(gallery->count(), 5);
        // The library has "kept" whole: nothing to wait for, and nothing downloaded.
        for (const GalleryItem &i : gallery->items())
            QCOMPARE(i.downloadStatus, i.id == "kept" ? DownloadStatus::AlreadyInLibrary : DownloadStatus::Pending);
        QCOMPARE(texts(gallery->footer()), (QStringList{"1 already in library", "4 pending"}));
        // A file may complete without having been reported as started.
        for (int i = 0; i < 5; ++i)
            gallery->fileDownloadCompleted(i, true);
        gallery->downloadsFinished();
        // "kept" is missing here, as this run fetched nothing for it. That also keeps it out of
        // the posts that can be unliked as downloaded.
        QCOMPARE(gallery->downloadedPostIds(), (QStringList{"new", "imageonly", "upgrade", "still"}));
        QCOMPARE(gallery->unlikableDownloadedCount(), 4);
    }

    // A post follows its last-listed file, and any failure of its files fails it,
    // whatever order the files finish in.
    void statusFollowsTheLastFile_data()
    {
        // The post has two files, the image at 0 and the video at 1. In both rows the video
        // finishes first and the image decides the end.
        QTest::addColumn<bool>("imageSucceeds");
        QTest::addColumn<DownloadStatus>("status");
        QTest::newRow("image succeeds later") << true << DownloadStatus::Completed;
        QTest::newRow("image fails later") << false << DownloadStatus::Failed;
    }
    // A failure is not undone by a later success of the post's last file.
    void aFailedFileFailsItsPost()
    {
        QTemporaryDir dir;
        populate({post("p", PostVideo::SD)});
        gallery->selectAll();
        gallery->buildDownloadList(dir.path());
        gallery->startDownloading();
        // The text passed with the failure is kept as the card's reason, and the success of the
        // other file must not wipe it.
        gallery->fileDownloadCompleted(0, false, "Not found (404)");
        gallery->fileDownloadCompleted(1, true);
        QCOMPARE(item("p").downloadStatus, DownloadStatus::Failed);
        QCOMPARE(item("p").failureReason, QString("Not found (404)"));
        gallery->downloadsFinished();
        // A post with one failed file is not counted as downloaded at all, but it can be tried
        // again.
        QCOMPARE(gallery->retryableCount(), 1);
        QVERIFY(gallery->downloadedPostIds().isEmpty());
    }
    void statusFollowsTheLastFile()
    {
        QFETCH(bool, imageSucceeds);
        QFETCH(DownloadStatus, status);
        QTemporaryDir dir;
        populate({post("p", PostVideo::SD)});
        gallery->selectAll();
        gallery->buildDownloadList(dir.path());
        gallery->startDownloading();
        gallery->fileDownloadStarted(1);
        QCOMPARE(item("p").downloadStatus, DownloadStatus::Downloading);
        // File 1 is the last one listed for the post, so its success completes the card although
        // the image is still outstanding.
        gallery->fileDownloadCompleted(1, true);
        QCOMPARE(item("p").downloadStatus, DownloadStatus::Completed);
        gallery->fileDownloadStarted(0);  // only a pending post starts
        QCOMPARE(item("p").downloadStatus, DownloadStatus::Completed);
        // The late image can no longer raise the status, but its failure must still pull it down
        // from Completed to Failed.
        gallery->fileDownloadCompleted(0, imageSucceeds);
        QCOMPARE(item("p").downloadStatus, status);
        // The list has two files, so index 7 belongs to no post and must change nothing.
        gallery->fileDownloadCompleted(7, false);  // no such file
        QCOMPARE(gallery->downloadedPostIds(), imageSucceeds ? QStringList{"p"} : QStringList{});
    }

    // Post ids name files in the library folder; one that is not a plain file
    // name fails its post and touches nothing, while the others go on.
    void unplainPostIdsFail()
    {
        QTemporaryDir root;
        const QString library = root.filePath("library");
        QDir().mkpath(library);
        // Lies beside the library folder, not in it. It is the file that a name with ".." would
        // reach.
        testsupport::writeFile(root.path(), "victim.mp4");
        // The length of 5 counts the NUL and the "x" after it; without it the string would end at
        // "nul".
        const QString nulId = QString::fromUtf16(u"nul\u0000x", 5);
        const QStringList bad{"../victim", "a/b", ".", "..", "", nulId};
        QList<DetectedMediaItem> posts{post("ok", PostVideo::SD)};
        for (const QString &id : bad)
            posts << post(id, PostVideo::HD);
        // "../victim" is even in the library with an SD video, so an HD
        // upgrade would replace "../victim.mp4".
        MediaItem row = libraryRow("victim", Row::SDVideo);
        // Set after the row was built, so that the row matches the post id "../victim" while its
        // video path stays as it was.
        row.setFilename("../victim");
        populate(posts, {row});
        QCOMPARE(item("../victim").libraryStatus, LibStatus::HdUpgradeAvailable);
        gallery->selectAll();

        gallery->buildDownloadList(library);
        // The bad posts add no file, so indexes 0 and 1 both belong to "ok".
        QCOMPARE(names(), (QStringList{"ok.jpg", "ok.mp4"}));
        gallery->startDownloading();
        QCOMPARE(item("ok").downloadStatus, DownloadStatus::Pending);
        // The bad posts fail when the download starts, each with its reason, instead of quietly
        // going missing from the result.
        for (const QString &id : bad) {
            QCOMPARE(item(id).downloadStatus, DownloadStatus::Failed);
            QCOMPARE(item(id).failureReason, QString("Not a safe file name"));
        }
        for (int i = 0; i < 2; ++i) {
            gallery->fileDownloadStarted(i);
            gallery->fileDownloadCompleted(i, true);
        }
        gallery->downloadsFinished();
        QCOMPARE(item("ok").downloadStatus, DownloadStatus::Completed);
        QCOMPARE(gallery->downloadedPostIds(), QStringList{"ok"});
        // The final proof: the file outside the library folder is still there after the whole run.
        QVERIFY(QFile::exists(root.filePath("victim.mp4")));
    }

    // The SD video goes only after its HD successor arrived; a failed HD
    // download keeps it.
    void hdUpgradeKeepsTheSDVideoUntilTheHDArrived()
    {
        QTemporaryDir dir;
        for (const char *name : {"good.mp4", "bad.mp4", "same.mp4"})
            testsupport::writeFile(dir.path(), name);
        // An HD address without the HD marker is stored under the SD name:
        // that file is the new one and stays.
        DetectedMediaItem same = post("same", PostVideo::HD, 3);
        // The uuid is kept but the file name has no "_hd", so the new file is stored as
        // "same.mp4", the very name of the old SD video. Removing the old name after the download
        // would delete the new file.
        same.hdVideoURL = QUrl(QStringLiteral("https://assets.example/generated/%1/clip.mp4").arg(uuid(3)));
        // "gone" has lost its SD file already: no matter.
        populate({post("good", PostVideo::HD, 1), post("bad", PostVideo::HD, 2), same, post("gone", PostVideo::HD, 4)},
                 {libraryRow("good", Row::SDVideo), libraryRow("bad", Row::SDVideo), libraryRow("same", Row::SDVideo),
                  libraryRow("gone", Row::SDVideo)});
        gallery->selectAll();

        gallery->buildDownloadList(dir.path());
        QCOMPARE(names(), (QStringList{"good-HD.mp4", "bad-HD.mp4", "same.mp4", "gone-HD.mp4"}));
        // Building the list must not touch the disk; the old videos have to last until their
        // successors are in.
        for (const char *name : {"good.mp4", "bad.mp4", "same.mp4"})
            QVERIFY(QFile::exists(dir.filePath(name)));
        gallery->startDownloading();
        // No HD file is written in this test. The gallery goes by the reported outcome, so a
        // caller must report success only once the file is in place.
        gallery->fileDownloadCompleted(0, true);
        gallery->fileDownloadCompleted(1, false);
        gallery->fileDownloadCompleted(2, true);
        QVERIFY(!QFile::exists(dir.filePath("good.mp4")));
        QVERIFY(QFile::exists(dir.filePath("bad.mp4")));
        QVERIFY(QFile::exists(dir.filePath("same.mp4")));
        QCOMPARE(item("good").downloadStatus, DownloadStatus::Completed);
        QCOMPARE(item("bad").downloadStatus, DownloadStatus::Failed);

        // The old SD file does not exist, and failing to remove it must not turn a good download
        // into a failed one.
        gallery->fileDownloadCompleted(3, true);
        QCOMPARE(item("gone").downloadStatus, DownloadStatus::Completed);
    }

    void automaticUnlikeTakesWholeHDPosts()
    {
        QTemporaryDir dir;
        populate({post("whole", PostVideo::HD, 1), post("upgrade", PostVideo::HD, 2), post("sd", PostVideo::SD, 3),
                  post("broken", PostVideo::HD, 4)},
                 {libraryRow("upgrade", Row::SDVideo)});
        // Must be set before the download ends, since that is when the automatic run starts.
        gallery->setAutoUnlikeHD(true);
        gallery->selectAll();
        // Keeps the page from finishing its first script, so the test can look at the run while it
        // is under way.
        page->holdEvaluations = true;
        // whole: 0, 1; upgrade: 2; sd: 3, 4; broken: 5, 6
        download(dir.path(), {true, true, true, true, true, true, false});
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Done);
        QCOMPARE(gallery->downloadedPostIds(), (QStringList{"whole", "upgrade", "sd"}));
        // Just one post qualifies. "upgrade" fetched its video but not its image in this run, "sd"
        // has no HD video, and one file of "broken" failed.
        QCOMPARE(page->scripts, QStringList{PageScript::unlikePost("whole")});
        QVERIFY(gallery->isUnliking());
        QVERIFY(!gallery->showUnlikeWarning());
        QCOMPARE(item("whole").unlikeStatus, UnlikeItemStatus::Requesting);
        QCOMPARE(item("upgrade").unlikeStatus, std::nullopt);
        QVERIFY(!gallery->allUnlikesDone());
        // Two separate ends: the run is over once the page has taken the scripts, but
        // allUnlikesDone() also waits for each post's result, which is reported by
        // unlikeCompleted().
        page->release();
        QTRY_VERIFY(!gallery->isUnliking());
        gallery->unlikeCompleted("whole", true);
        QVERIFY(gallery->allUnlikesDone());
    }

    void automaticUnlikeOnlyWhenSwitchedOn()
    {
        QTemporaryDir dir;
        populate({post("whole", PostVideo::HD, 1)});
        gallery->selectAll();
        // Both files of an HD post arrive, so the switch alone keeps the post from being unliked.
        download(dir.path(), {true, true});
        QVERIFY(page->scripts.isEmpty());
        QVERIFY(!gallery->isUnliking());
    }

    void unlikeWarningForPostsWithoutVideo()
    {
        populate({post("still", PostVideo::None), post("moving", PostVideo::SD)});
        // For a post without video the request is only stored and the warning raised; no script
        // goes out until confirmUnlike().
        gallery->unlikeItem("still");
        QVERIFY(gallery->showUnlikeWarning());
        QVERIFY(gallery->hasPendingUnlikeAction());
        QVERIFY(page->scripts.isEmpty());
        // Cancelling drops the stored request, so a later confirmation has nothing old to act on,
        // and the card keeps no status.
        gallery->cancelUnlike();
        QVERIFY(!gallery->showUnlikeWarning());
        QVERIFY(!gallery->hasPendingUnlikeAction());
        QVERIFY(page->scripts.isEmpty());
        QCOMPARE(item("still").unlikeStatus, std::nullopt);

        gallery->unlikeItem("still");
        gallery->confirmUnlike();  // "Unlike Anyway"
        QVERIFY(!gallery->showUnlikeWarning());
        QCOMPARE(page->scripts, QStringList{PageScript::unlikePost("still")});
        QCOMPARE(item("still").unlikeStatus, UnlikeItemStatus::Requesting);
        // A single unlike is not a run, so it does not block the buttons that depend on
        // isUnliking().
        QVERIFY(!gallery->isUnliking());

        gallery->unlikeItem("moving");  // has a video: no warning
        QCOMPARE(page->scripts.size(), 2);
        QVERIFY(!gallery->showUnlikeWarning());
        // Results may come in another order than the requests. A failed unlike is answered too, so
        // nothing is left open.
        gallery->unlikeCompleted("moving", false);
        gallery->unlikeCompleted("still", true);
        QCOMPARE(item("moving").unlikeStatus, UnlikeItemStatus::Failed);
        QVERIFY(gallery->allUnlikesDone());
    }

    // "Unlike Selected (N)" unlikes the N it counts: the selected posts the
    // library has, not the other selected ones, which it would lose for good.
    void unlikeSelectedTakesOnlyWhatItCounts()
    {
        QList<DetectedMediaItem> posts;
        // Ten selected posts, of which p3 and p5 are in the library; p3 is also the one without a
        // video.
        for (int i = 0; i < 10; ++i)
            posts << post(QString("p%1").arg(i), i == 3 ? PostVideo::None : PostVideo::SD, i);
        populate(posts, {libraryRow("p3", Row::ImageOnly), libraryRow("p5", Row::SDVideo)});
        gallery->selectAll();
        QCOMPARE(gallery->selectedInLibraryCount(), 2);
        gallery->unlikeSelected();
        QVERIFY(gallery->showUnlikeWarning());  // p3 has no video
        gallery->confirmUnlike();
        // The page answers its scripts at once here, so the run goes through both posts by itself,
        // with its pause in between.
        QTRY_VERIFY(!gallery->isUnliking());
        QCOMPARE(page->scripts, (QStringList{PageScript::unlikePost("p3"), PageScript::unlikePost("p5")}));
        for (const GalleryItem &i : gallery->items())
            QCOMPARE(i.unlikeStatus.has_value(), i.id == "p3" || i.id == "p5");
        // Posts that were sent leave the count, which falls from 2 to 0, so the same button has
        // nothing more to offer.
        QCOMPARE(gallery->selectedInLibraryCount(), 0);
    }

    void unlikeSelectedRunsOneAtATime()
    {
        populate({post("a", PostVideo::SD, 1), post("b", PostVideo::None), post("c", PostVideo::SD, 3),
                  post("d", PostVideo::SD, 4)},
                 {libraryRow("a", Row::SDVideo), libraryRow("b", Row::ImageOnly), libraryRow("c", Row::SDVideo),
                  libraryRow("d", Row::SDVideo)});
        gallery->toggleSelection("a");
        gallery->toggleSelection("b");
        gallery->toggleSelection("c");
        // The page holds each script until release(), which lets the test walk through the run
        // step by step.
        page->holdEvaluations = true;
        gallery->unlikeSelected();
        QVERIFY(gallery->showUnlikeWarning());  // b has no video
        gallery->confirmUnlike();
        QVERIFY(gallery->isUnliking());
        // The whole selection is marked at the start, but only the first post has its script out;
        // "b" waits as Pending. "d" was not selected and stays without a status.
        QCOMPARE(item("a").unlikeStatus, UnlikeItemStatus::Requesting);
        QCOMPARE(item("b").unlikeStatus, UnlikeItemStatus::Pending);
        QCOMPARE(item("d").unlikeStatus, std::nullopt);
        QCOMPARE(page->scripts, QStringList{PageScript::unlikePost("a")});

        // While a run is going on, further calls must start nothing, queue nothing and raise no
        // warning.
        gallery->unlikeAllDownloaded();  // a run is going on
        gallery->unlikeSelected();
        QVERIFY(!gallery->showUnlikeWarning());
        QCOMPARE(page->scripts.size(), 1);

        // The result for "a" arrives while its script is still held. It settles the card but must
        // not move the run on to "b".
        gallery->unlikeCompleted("a", true);  // answers come between the steps
        page->release();
        // The next script must not follow at once, so the pause between two posts has to be longer
        // than these 100 ms.
        QTest::qWait(100);
        QCOMPARE(page->scripts.size(), 1);  // the pause comes first
        QTRY_COMPARE(page->scripts.size(), 2);
        QCOMPARE(item("b").unlikeStatus, UnlikeItemStatus::Requesting);
        page->release();
        QTRY_COMPARE(page->scripts.size(), 3);
        page->release();
        QTRY_VERIFY(!gallery->isUnliking());
        QCOMPARE(page->scripts, (QStringList{PageScript::unlikePost("a"), PageScript::unlikePost("b"),
                                             PageScript::unlikePost("c")}));
        // All scripts are done, but "b" and "c" have had no result yet.
        QVERIFY(!gallery->allUnlikesDone());
        gallery->unlikeCompleted("b", true);
        gallery->unlikeCompleted("c", false);
        QVERIFY(gallery->allUnlikesDone());

        // Every selected post has a status now: nothing more to unlike.
        gallery->unlikeSelected();
        QCOMPARE(page->scripts.size(), 3);
    }

    // Downloaded posts not unliked yet are sent, and a failed unlike again;
    // one unliked already is never sent twice.
    void unlikeAllDownloadedSendsThePostsNotUnlikedYet()
    {
        QTemporaryDir dir;
        populate({post("a", PostVideo::SD, 1), post("b", PostVideo::SD, 2), post("c", PostVideo::SD, 3)});
        gallery->selectAll();
        // Three SD posts with an image and a video each make six files.
        download(dir.path(), {true, true, true, true, true, true});
        // Leaves the three posts in three states: "a" unliked, "b" never sent, "c" failed. Hence
        // two can still be unliked.
        gallery->unlikeItem("a");
        gallery->unlikeCompleted("a", true);
        gallery->unlikeItem("c");
        gallery->unlikeCompleted("c", false);
        QCOMPARE(gallery->unlikableDownloadedCount(), 2);
        // Forgets the two scripts sent by hand, so the comparison below sees those of the run
        // alone.
        page->scripts.clear();
        gallery->unlikeAllDownloaded();
        QTRY_VERIFY(!gallery->isUnliking());
        QCOMPARE(page->scripts, (QStringList{PageScript::unlikePost("b"), PageScript::unlikePost("c")}));
        QCOMPARE(item("a").unlikeStatus, UnlikeItemStatus::Success);
        QCOMPARE(item("b").unlikeStatus, UnlikeItemStatus::Requesting);
        QCOMPARE(item("c").unlikeStatus, UnlikeItemStatus::Requesting);
        // A post whose request is out no longer counts, even before its result is known.
        QCOMPARE(gallery->unlikableDownloadedCount(), 0);
    }

    // The warning comes when one downloaded post has no video among others
    // that have one, and only then.
    void unlikeAllDownloadedWarnsOfAPostWithoutVideo_data()
    {
        QTest::addColumn<bool>("oneWithoutVideo");
        QTest::newRow("one without video") << true;
        QTest::newRow("all with video") << false;
    }
    void unlikeAllDownloadedWarnsOfAPostWithoutVideo()
    {
        QFETCH(bool, oneWithoutVideo);
        QTemporaryDir dir;
        populate({post("a", PostVideo::SD, 1), post("b", oneWithoutVideo ? PostVideo::None : PostVideo::SD, 2),
                  post("c", PostVideo::HD, 3)});
        gallery->selectAll();
        // An SD or HD post has two files and a still image one, so the total is 6, or 5 when "b"
        // has no video.
        download(dir.path(), QList<bool>(oneWithoutVideo ? 5 : 6, true));
        gallery->unlikeAllDownloaded();
        // The warning holds back the whole run: no script goes out, not even for "a" and "c",
        // which have videos.
        QCOMPARE(gallery->showUnlikeWarning(), oneWithoutVideo);
        QCOMPARE(page->scripts.isEmpty(), oneWithoutVideo);
        if (oneWithoutVideo)
            gallery->confirmUnlike();
        QTRY_VERIFY(!gallery->isUnliking());
        // Once confirmed, all three posts are sent, the one without a video included.
        QCOMPARE(page->scripts.size(), 3);
    }

    void downloadSelectedLandsInTheLibraryFolder()
    {
        FavouritesSite site;
        QVERIFY(site.listen());
        // The download uses the cookies of the page, so the site's session has to be there before
        // it starts.
        page->pageCookies = {site.sessionCookie()};
        QTemporaryDir folder;
        // An image, an image with its SD video, one with its HD video, and a
        // post whose id would name a file outside the folder.
        QList<DetectedMediaItem> posts = sitePosts(site, {0, 1, 2});
        // A copy of the first post that differs in its id alone, so the id is the one reason for
        // it to fail.
        DetectedMediaItem escape = posts.first();
        escape.id = QStringLiteral("../escape");
        posts << escape;
        populate(posts);
        gallery->selectAll();
        importVM->setShowBrowseGallery(true);

        gallery->startDownload(folder.path());
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Downloading);
        // One file for the first post and two each for the second and third make five. The
        // escaping post adds none to the total, although its card will show as failed.
        QCOMPARE(importVM->downloadState(), DownloadState::downloading(0, 5));
        QTRY_COMPARE_WITH_TIMEOUT(gallery->phase(), BrowseGalleryPhase::Done, 10000);
        QCOMPARE(importVM->downloadState(), DownloadState::complete(5));

        const QString a = posts[0].id, b = posts[1].id, c = posts[2].id;
        QStringList expected{a + ".png", b + ".png", b + ".mp4", c + ".png", c + "-HD.mp4"};
        // entryList() returns names in sorted order, so the expected list has to be sorted as
        // well.
        expected.sort();
        // Hidden files are listed too, so a leftover under a dot name would make the comparison
        // fail.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), expected);
        QFile image(QDir(folder.path()).filePath(a + ".png"));
        QVERIFY(image.open(QIODevice::ReadOnly));
        // The bytes are compared with the site's own picture, so an error page saved under the
        // right name would not pass.
        QCOMPARE(image.readAll(), FavouritesSite::imageBytes(FavouritesSite::posts().at(0)));
        for (const QString &id : {a, b, c})
            QCOMPARE(item(id).downloadStatus, GalleryItemDownloadStatus::Completed);
        QCOMPARE(item("../escape").downloadStatus, GalleryItemDownloadStatus::Failed);
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath("../escape.png")));
    }

    void downloadGoesOnWhenTheGalleryCloses()
    {
        FavouritesSite site;
        QVERIFY(site.listen());
        page->pageCookies = {site.sessionCookie()};
        QTemporaryDir folder;
        populate(sitePosts(site, {0, 1}));
        gallery->selectAll();
        importVM->setShowBrowseGallery(true);
        gallery->startDownload(folder.path());
        QCOMPARE(importVM->downloadState().kind, Grok::DownloadStateKind::Downloading);

        // Closed at once, as the screen does: the model goes, the state turns idle.
        tester.reset();
        // The transfers must not hang on the gallery object: it is gone long before the files are
        // in. The pointer is cleared because cleanup() deletes it again.
        delete gallery;
        gallery = nullptr;
        importVM->setShowBrowseGallery(false);
        importVM->setDownloadState(DownloadState::idle());
        // One image from the first post, an image and a video from the second.
        QTRY_COMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
        // The run that ended after the close leaves it idle: Browse and Refresh come back.
        QTest::qWait(200);
        QCOMPARE(importVM->downloadState(), DownloadState::idle());
    }

    void downloadNeedsThePage()
    {
        QTemporaryDir folder;
        populate({post("a", PostVideo::SD, 1)});
        gallery->selectAll();
        // Taken away after the selection was made, so the missing page is the one thing that stops
        // the download. Phase, state and folder must all stay untouched.
        importVM->setWebView(nullptr);
        gallery->startDownload(folder.path());
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Browsing);
        QCOMPARE(importVM->downloadState(), DownloadState::idle());
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void runsNeedThePage()
    {
        populate({post("a", PostVideo::SD, 1)});
        gallery->selectAll();
        // Tried first without a page and then without the import model. Cards must not be marked
        // Pending or Requesting in either case, since no script goes out whose result could clear
        // the mark.
        importVM->setWebView(nullptr);
        gallery->unlikeItem("a");
        gallery->unlikeSelected();
        gallery->runUpscaleRequests();
        gallery->setImportViewModel(nullptr);
        gallery->unlikeSelected();
        QVERIFY(page->scripts.isEmpty());
        QVERIFY(!gallery->isUnliking() && !gallery->isUpscaling());
        QCOMPARE(item("a").unlikeStatus, std::nullopt);
        QCOMPARE(item("a").upscaleStatus, std::nullopt);
    }

    void upscaleRun()
    {
        DetectedMediaItem noUuid = post("no-uuid", PostVideo::SD);
        // An upscale request names the video by its uuid. This SD post has none, so it is neither
        // counted nor sent.
        noUuid.videoURL = QUrl("https://assets.example/clip/generated_video.mp4");
        populate({post("a", PostVideo::SD, 1), post("hd", PostVideo::HD, 2), noUuid, post("b", PostVideo::SD, 3),
                  post("unselected", PostVideo::SD, 4)});
        gallery->selectAll();
        gallery->toggleSelection("unselected");
        // "a" and "b": the HD post needs no upscale, "no-uuid" cannot be asked for, and the last
        // one is not selected.
        QCOMPARE(gallery->selectedSDCount(), 2);
        page->holdEvaluations = true;

        gallery->runUpscaleRequests();
        gallery->runUpscaleRequests();  // ignored while a run goes on
        QVERIFY(gallery->isUpscaling());
        QCOMPARE(item("a").upscaleStatus, UpscaleItemStatus::Requesting);
        QCOMPARE(item("b").upscaleStatus, UpscaleItemStatus::Pending);
        QCOMPARE(item("hd").upscaleStatus, std::nullopt);
        QCOMPARE(item("no-uuid").upscaleStatus, std::nullopt);
        page->release();
        QTRY_COMPARE(page->scripts.size(), 2);
        page->release();
        QTRY_VERIFY(!gallery->isUpscaling());
        // The requests carry the uuids of the videos, not the post ids; the results below are
        // matched to the cards the same way.
        QCOMPARE(page->scripts, (QStringList{PageScript::requestUpscale(uuid(1)), PageScript::requestUpscale(uuid(3))}));

        // As with unliking, the run can be over while results are still outstanding.
        QVERIFY(!gallery->allUpscalesDone());
        gallery->upscaleCompleted(uuid(1), true);
        gallery->upscaleCompleted(uuid(9), true);  // no such video
        gallery->upscaleCompleted(uuid(3), false);
        QCOMPARE(item("a").upscaleStatus, UpscaleItemStatus::Success);
        QCOMPARE(item("b").upscaleStatus, UpscaleItemStatus::Failed);
        QVERIFY(gallery->allUpscalesDone());
    }

    // Thumbnails come from a real HTTP server with the page's cookies, the
    // first 20 at once and the others when asked for.
    void thumbnailsWithThePageCookies()
    {
        ImageServer server;
        QList<DetectedMediaItem> posts;
        for (int i = 0; i < 25; ++i) {
            // Two of the first 20 fail in different ways: post 3 gets a 404 and post 4 a good
            // answer that is no picture.
            const QString path = i == 3 ? "/missing/3.png" : i == 4 ? "/text/4" : QStringLiteral("/img/%1.png").arg(i);
            posts << post(QStringLiteral("p%1").arg(i), PostVideo::None, i, server.url(path));
        }
        populate(posts);
        // Before startLoadingThumbnails() has brought the cookies, a request is ignored. Were it
        // sent, the count of 20 below would be off.
        gallery->loadThumbnail("p0");  // no session yet
        QSignalSpy loaded(gallery, &BrowseGalleryViewModel::thumbnailChanged);

        QNetworkCookie session("session", "abc123");
        // The domain must match the host of the server for the cookie to be sent; the foreign one
        // belongs elsewhere and must stay out of every request.
        session.setDomain("127.0.0.1");
        session.setPath("/");
        QNetworkCookie foreign("other", "nope");
        foreign.setDomain(".elsewhere.example");
        foreign.setPath("/");
        gallery->startLoadingThumbnails({session, foreign});
        QTRY_COMPARE(server.heads.size(), 20);
        QTRY_VERIFY(std::none_of(posts.cbegin(), posts.cend(),
                                 [&](const DetectedMediaItem &p) { return gallery->isLoadingThumbnail(p.id); }));
        // 20 fetches less the 404 and the text: the signal comes for pictures that arrived, not
        // for failures.
        QCOMPARE(loaded.count(), 18);
        for (const QByteArray &head : server.heads) {
            QVERIFY2(head.contains("\r\nCookie: session=abc123"), head.constData());
            QVERIFY(!head.contains("other=nope"));
        }
        // The picture is smaller than the thumbnail bound and is kept at its size, not blown up.
        QCOMPARE(gallery->thumbnail("p0").size(), QSize(40, 30));
        QVERIFY(gallery->data(gallery->index(0), BrowseGalleryViewModel::HasThumbnailRole).toBool());
        // A 404 and a text: no picture, and the card says so rather than wait.
        for (const char *id : {"p3", "p4"}) {
            QVERIFY(gallery->thumbnail(id).isNull());
            QVERIFY(item(id).thumbnailFailed);
            QVERIFY(gallery->data(gallery->index(id == QLatin1String("p3") ? 3 : 4),
                                  BrowseGalleryViewModel::ThumbnailFailedRole).toBool());
        }
        QVERIFY(!item("p0").thumbnailFailed);
        gallery->loadThumbnail("p3");  // not asked again and again as it scrolls by
        QVERIFY(gallery->thumbnail("p20").isNull());
        QVERIFY(!gallery->data(gallery->index(20), BrowseGalleryViewModel::HasThumbnailRole).toBool());

        gallery->loadThumbnail("p22");
        gallery->loadThumbnail("p22");  // already on its way
        gallery->loadThumbnail("p0");   // already there
        gallery->loadThumbnail("nobody");
        QTRY_VERIFY(!gallery->thumbnail("p22").isNull());
        // The 20 from the start and one for p22. The failed p3, the second call for p22, the
        // finished p0 and the unknown id must not reach the server.
        QCOMPARE(server.heads.size(), 21);
    }

    void cancelledOrGoneThumbnailsAreDropped()
    {
        ImageServer server;
        populate({post("p0", PostVideo::None, 0, server.url("/slow/0.png")),
                  post("p1", PostVideo::None, 1, server.url("/slow/1.png")),
                  post("p2", PostVideo::None, 2, server.url("/slow/2.png"))});
        gallery->startLoadingThumbnails({});
        // Waits until all three requests are at the server, so that what follows hits fetches
        // truly under way and not ones still to be sent.
        QTRY_COMPARE(server.held.size(), 3);
        gallery->cancelThumbnail("p0");
        QVERIFY(!gallery->isLoadingThumbnail("p0"));
        // p2 leaves the grid while its picture is on its way.
        const GalleryItem p0 = gallery->items()[0], p1 = gallery->items()[1];
        QHash<QString, DetectedMediaItem> detected{{"p0", post("p0", PostVideo::None, 0, p0.imageURL)},
                                                   {"p1", post("p1", PostVideo::None, 1, p1.imageURL)}};
        // p1 stays in the new grid, so its fetch, begun before the change, must still deliver its
        // picture.
        gallery->populate(detected, {"p0", "p1"}, {});
        server.releaseHeld();
        QTRY_VERIFY(!gallery->thumbnail("p1").isNull());
        QTRY_VERIFY(!gallery->isLoadingThumbnail("p2"));
        // Gives late answers time to arrive; without the wait, a picture wrongly stored a moment
        // later would go unseen.
        QTest::qWait(50);
        QVERIFY(gallery->thumbnail("p0").isNull());
        QVERIFY(gallery->thumbnail("p2").isNull());
    }

    // A picture that arrived is decoded on the thread pool; cancelled
    // meanwhile, the picture is dropped. Not cancelled, it is held at the
    // grid's size.
    void cancelWhileDecodingDropsThePicture()
    {
        ImageServer server;
        populate({post("big", PostVideo::None, 0, server.url("/big/0.png"))});
        gallery->startLoadingThumbnails({});
        // A thumbnail counts as loading until it is decoded, not just fetched, which is why the
        // picture can be read right after this line.
        QTRY_VERIFY(!gallery->isLoadingThumbnail("big"));
        const int side = BrowseGalleryViewModel::thumbnailMaxSide;
        // The source is 4000 by 3000. Its longer side is brought down to thumbnailMaxSide and the
        // shorter one follows as three quarters of it.
        QCOMPARE(gallery->thumbnail("big").size(), QSize(side, side * 3 / 4));

        populate({post("big", PostVideo::None, 0, server.url("/big/0.png"))});
        QThreadPool *pool = QThreadPool::globalInstance();
        // With the pool idle, the next thread seen active must be the one that decodes this
        // picture.
        pool->waitForDone();
        gallery->loadThumbnail("big");
        QElapsedTimer clock;
        clock.start();
        // Handles events by hand and stops as soon as decoding starts; a QTRY_ macro waits in
        // steps and could miss that short moment. The limit keeps a failed fetch from hanging the
        // test.
        while (pool->activeThreadCount() == 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents();
        QVERIFY(pool->activeThreadCount() > 0);  // decoding now
        // No event has been handled since the decoding was seen, so its result cannot have reached
        // the gallery yet.
        gallery->cancelThumbnail("big");
        // Lets the decoding finish; the wait after it then delivers the result, which must be
        // dropped.
        pool->waitForDone();
        QTest::qWait(50);
        QVERIFY(gallery->thumbnail("big").isNull());
        QVERIFY(!gallery->isLoadingThumbnail("big"));
    }

    // Cards out of view keep their thumbnails up to a bound, the oldest
    // going first; cards in view keep theirs whatever their number.
    void thumbnailsOutOfViewAreBounded()
    {
        ImageServer server;
        const int kept = BrowseGalleryViewModel::thumbnailsKept;
        QList<DetectedMediaItem> posts;
        // Thirty posts more than the bound, so exactly thirty pictures have to go later.
        for (int i = 0; i < kept + 30; ++i)
            posts << post(QString("p%1").arg(i), PostVideo::None, i, server.url(QString("/img/%1.png").arg(i)));
        populate(posts);
        gallery->startLoadingThumbnails({});
        // Asks for every card as if all were in view. Those of the first batch are on their way
        // already and are not fetched twice.
        for (const DetectedMediaItem &p : posts)
            gallery->loadThumbnail(p.id);
        const auto held = [&] {
            return int(std::count_if(gallery->items().cbegin(), gallery->items().cend(),
                                     [](const GalleryItem &i) { return !i.thumbnail.isNull(); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(held(), kept + 30, 20000);  // all in view

        // All but the last ten leave the view.
        for (int i = 0; i < kept + 20; ++i)
            gallery->cancelThumbnail(posts[i].id);
        // Cancelling a finished thumbnail marks its card as out of view. The ten cards still in
        // view count towards the bound, so the others keep the bound less ten.
        QCOMPARE(held(), kept);
        for (int i = kept + 20; i < kept + 30; ++i)
            QVERIFY2(!gallery->thumbnail(posts[i].id).isNull(), qPrintable(posts[i].id));
        int dropped = 0;
        for (int row = 0; row < kept + 20; ++row)
            dropped += !gallery->data(gallery->index(row), BrowseGalleryViewModel::HasThumbnailRole).toBool();
        // Of the bound plus 30 pictures the bound remains, so 30 went, all from cards out of view.
        QCOMPARE(dropped, 30);
        // Finds a card that lost its picture and moves its post to the front of the local list, so
        // the code below can name it; the gallery's order does not change.
        for (int i = 0; i < kept + 20; ++i)
            if (gallery->thumbnail(posts[i].id).isNull()) {
                posts.move(i, 0);  // a dropped one
                break;
            }

        // Back in view, a dropped one is fetched again.
        gallery->loadThumbnail(posts[0].id);
        QTRY_VERIFY(!gallery->thumbnail(posts[0].id).isNull());
    }

    // The footer's line in each phase, with the unlike and upscale progress.
    void footerLines()
    {
        const QList<MediaItem> library{libraryRow("kept", Row::SDVideo), libraryRow("still", Row::ImageOnly),
                                       libraryRow("old", Row::SDVideo)};
        populate({post("new1", PostVideo::SD, 1), post("new2", PostVideo::None), post("still", PostVideo::SD, 3),
                  post("old", PostVideo::HD, 4), post("kept", PostVideo::SD, 5)},
                 library);
        // "new1" and "new2" are new. "still" lacks its video and "old" could have HD, and both
        // count as upgradable.
        QCOMPARE(texts(gallery->footer()), (QStringList{"2 new", "2 upgradable", "1 in library"}));
        QCOMPARE(gallery->footer().at(1).toMap().value("tint").toString(), QString("orange"));

        page->holdEvaluations = true;
        gallery->unlikeItem("kept");
        QCOMPARE(texts(gallery->footer()),
                 (QStringList{"2 new", "2 upgradable", "1 in library", "Unliking 1 remaining... [busy]"}));
        page->release();
        gallery->unlikeCompleted("kept", true);
        // Counted once, not again in the unlike progress.
        QCOMPARE(texts(gallery->footer()), (QStringList{"2 new", "2 upgradable", "1 in library", "1 unliked"}));
        QCOMPARE(gallery->footer().last().toMap().value("symbol").toString(), QString("heart.slash.fill"));

        // From here the page finishes scripts by itself, so the upscale run ends without a
        // release().
        page->holdEvaluations = false;
        gallery->toggleSelection("new1");
        gallery->runUpscaleRequests();
        QTRY_VERIFY(!gallery->isUpscaling());
        gallery->upscaleCompleted(uuid(1), false);
        // The "1 failed" is the upscale of new1; no download has run yet.
        QCOMPARE(texts(gallery->footer()),
                 (QStringList{"2 new", "2 upgradable", "1 in library", "1 unliked", "1 failed"}));

        QTemporaryDir folder;
        gallery->selectAll();
        // The files are: 0 and 1 the image and video of new1, 2 the image of new2, 3 the video of
        // "still", 4 the HD video of "old".
        gallery->buildDownloadList(folder.path());
        gallery->startDownloading();
        // "kept" needs nothing: counted apart, not as done.
        QCOMPARE(texts(gallery->footer()), (QStringList{"1 already in library", "4 pending", "1 unliked"}));
        gallery->fileDownloadStarted(0);
        gallery->fileDownloadCompleted(0, true);
        gallery->fileDownloadCompleted(1, true);  // new1's video: the post is done
        gallery->fileDownloadStarted(2);
        gallery->fileDownloadCompleted(2, false);
        gallery->fileDownloadStarted(3);
        // Each post is counted once: new1 is done, "kept" needed nothing, new2 failed, "still" is
        // downloading and "old" waits. The unlike made while browsing stays in the line.
        QCOMPARE(texts(gallery->footer()), (QStringList{"1 done", "1 already in library", "1 failed", "1 downloading",
                                                        "1 pending", "1 unliked"}));
    }

    // The import opens the gallery's state as the screen shows it and lets it
    // go when it closes with nothing under way; posts unliked on this page
    // keep their mark in the next gallery, until a refresh.
    void galleryStateFollowsTheScreen()
    {
        // Posts go in through the import model here, as the page would report them, and the
        // gallery under test is the one that model makes, not the fixture's.
        importVM->itemDetected("a", QUrl("https://assets.example/a.jpg"), sdVideo(1), false);
        importVM->hdCheckCompleted("a", false);
        importVM->itemDetected("b", QUrl("https://assets.example/b.jpg"), std::nullopt, false);
        importVM->setShowBrowseGallery(true);
        // A QPointer turns null when the gallery is deleted, which is how the test sees that it
        // was let go.
        QPointer<BrowseGalleryViewModel> shown = importVM->browseGallery();
        QVERIFY(shown);
        QCOMPARE(shown->count(), 2);
        QCOMPARE(shown->items().first().videoType, VideoType::Sd);
        // While a gallery is open, these two callbacks pass the page's results on to it; closing
        // it must clear them, or they would call into a deleted object.
        QVERIFY(importVM->onUnlikeResult && importVM->onUpscaleResult);

        page->holdEvaluations = true;
        shown->unlikeItem("a");
        importVM->unlikeCompleted("a", true);  // the page's answer, relayed
        QCOMPARE(shown->items().first().unlikeStatus, UnlikeItemStatus::Success);

        importVM->setDownloadState(DownloadState::complete(2));
        importVM->setShowBrowseGallery(false);
        QCOMPARE(importVM->downloadState(), DownloadState::idle());
        QVERIFY(!importVM->onUnlikeResult && !importVM->onUpscaleResult);
        QCOMPARE(importVM->browseGallery(), nullptr);
        // browseGallery() is null at once, but the object itself may go a little later, through
        // the event loop.
        QTRY_VERIFY(!shown);

        importVM->setShowBrowseGallery(true);
        BrowseGalleryViewModel *again = importVM->browseGallery();
        // A new gallery object that never saw the unlike. The mark must come from the import
        // model, which remembers the posts unliked on this page.
        QCOMPARE(again->items().first().unlikeStatus, UnlikeItemStatus::Success);
        QCOMPARE(again->items().last().unlikeStatus, std::nullopt);

        importVM->reset();  // a refresh: a new page, nothing unliked on it yet
        QCOMPARE(importVM->browseGallery(), nullptr);
        QVERIFY(!importVM->showBrowseGallery());
        QVERIFY(!importVM->wasUnliked("a"));
    }

    // Closed during a download, the gallery's run goes on to its end: the
    // files land, the automatic unlike runs and its answers arrive; opened
    // again, the gallery shows that run.
    void runOutlivesTheGallery()
    {
        FavouritesSite site;
        QVERIFY(site.listen());
        page->pageCookies = {site.sessionCookie()};
        QTemporaryDir folder;
        // An image alone and an image with its HD video: three files, and one post that the
        // automatic unlike takes.
        const QList<DetectedMediaItem> posts = sitePosts(site, {0, 2});
        for (const DetectedMediaItem &p : posts) {
            importVM->itemDetected(p.id, p.imageURL, p.videoURL, false);
            if (p.videoURL)
                importVM->hdCheckCompleted(p.id, p.hdStatus == HDStatus::Available);
        }
        const QString hdPost = posts[1].id;
        importVM->setShowBrowseGallery(true);
        QPointer<BrowseGalleryViewModel> run = importVM->browseGallery();
        run->setAutoUnlikeHD(true);
        run->selectAll();
        run->startDownload(folder.path());
        importVM->setShowBrowseGallery(false);  // closed at once
        // The import model keeps the closed gallery because its run is not finished; the download
        // state nevertheless turns idle at once.
        QCOMPARE(importVM->browseGallery(), run.data());
        QVERIFY(importVM->runInProgress());
        QCOMPARE(importVM->downloadState(), DownloadState::idle());  // Browse comes back

        // The unlike goes out after the downloads have ended, so once its script is seen the three
        // files must already be there.
        QTRY_COMPARE(page->scripts.count(PageScript::unlikePost(hdPost)), 1);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 3);
        // The run counts as in progress until this result has come. Even then the gallery is kept,
        // since nobody has seen its outcome yet.
        importVM->unlikeCompleted(hdPost, true);
        QTRY_VERIFY(!importVM->runInProgress());
        QVERIFY(run);

        importVM->setShowBrowseGallery(true);
        QCOMPARE(importVM->browseGallery(), run.data());
        QCOMPARE(run->phase(), BrowseGalleryPhase::Done);
        QCOMPARE(run->items().last().unlikeStatus, UnlikeItemStatus::Success);
        importVM->setShowBrowseGallery(false);  // seen, and nothing under way: let go
        QCOMPARE(importVM->browseGallery(), nullptr);
    }

    // A file that failed says why; "Retry Failed" fetches only the failed
    // files again, into the same folder.
    void retryFetchesOnlyWhatFailed()
    {
        FavouritesSite site;
        QVERIFY(site.listen());
        page->pageCookies = {site.sessionCookie()};
        QTemporaryDir folder;
        QList<DetectedMediaItem> posts = sitePosts(site, {0, 1});
        // Points the first post at a path whose answer the test can change, so the same address
        // fails first and works later.
        posts[0].imageURL = site.baseUrl().resolved(QUrl("/late/picture.png"));
        site.serve("/late/picture.png", 404, "not yet");
        populate(posts);
        gallery->selectAll();
        gallery->startDownload(folder.path());
        QTRY_COMPARE_WITH_TIMEOUT(gallery->phase(), BrowseGalleryPhase::Done, 10000);
        QCOMPARE(item(posts[0].id).downloadStatus, DownloadStatus::Failed);
        QCOMPARE(item(posts[0].id).failureReason, QString("Not found (404)"));
        QCOMPARE(item(posts[1].id).downloadStatus, DownloadStatus::Completed);
        QCOMPARE(gallery->retryableCount(), 1);
        QCOMPARE(texts(gallery->footer()), (QStringList{"1 done", "1 failed"}));

        site.serve("/late/picture.png", 200, "the picture");
        // Marks where the retry's requests begin in the site's list.
        const qsizetype before = site.requests().size();
        gallery->retryFailed();
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Downloading);
        // Pending or already Downloading, depending on how far the retry has come; the old reason
        // must be gone in either case.
        QVERIFY(item(posts[0].id).downloadStatus != DownloadStatus::Failed);  // on its way again
        QVERIFY(item(posts[0].id).failureReason.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(gallery->phase(), BrowseGalleryPhase::Done, 10000);
        const QList<FavouritesSite::Request> requests = site.requests().mid(before);
        // One request in all: the two files of the second post had arrived and must not be fetched
        // again.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QString("/late/picture.png"));
        QCOMPARE(item(posts[0].id).downloadStatus, DownloadStatus::Completed);
        QCOMPARE(gallery->retryableCount(), 0);
        // The post that arrived in the first run still counts beside the retried one.
        QCOMPARE(gallery->downloadedPostIds().size(), 2);
        QFile file(QDir(folder.path()).filePath(posts[0].id + ".png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the picture"));
        // With no failed file left, the call must not start an empty run that changes the phase.
        gallery->retryFailed();  // nothing left to retry
        QCOMPARE(gallery->phase(), BrowseGalleryPhase::Done);
    }

    void cleanupStopsEveryFetch()
    {
        ImageServer server;
        populate({post("p0", PostVideo::None, 0, server.url("/slow/0.png")),
                  post("p1", PostVideo::None, 1, server.url("/slow/1.png"))});
        gallery->startLoadingThumbnails({});
        QTRY_COMPARE(server.held.size(), 2);
        // The gallery's own cleanup(), not the one of this test class. It ends the fetches and the
        // session while the cards stay.
        gallery->cleanup();
        QVERIFY(!gallery->isLoadingThumbnail("p0") && !gallery->isLoadingThumbnail("p1"));
        // Ignored, as before the first startLoadingThumbnails(); a fetch begun now would also
        // leave the count of held sockets below wrong.
        gallery->loadThumbnail("p0");  // no session any more
        server.releaseHeld();
        QTest::qWait(50);
        QVERIFY(gallery->thumbnail("p0").isNull() && gallery->thumbnail("p1").isNull());

        // A gallery closed while its fetches are under way goes quietly.
        auto *other = new BrowseGalleryViewModel;
        QHash<QString, DetectedMediaItem> detected{{"p9", post("p9", PostVideo::None, 9, server.url("/slow/9.png"))}};
        other->populate(detected, {"p9"}, {});
        other->startLoadingThumbnails({});
        // releaseHeld() emptied the list before, so the one socket counted here belongs to the
        // second gallery.
        QTRY_COMPARE(server.held.size(), 1);
        delete other;
        server.releaseHeld();
        // Lets the answers arrive after the gallery is gone; a reply still tied to the deleted
        // object would crash here.
        QTest::qWait(50);
    }
};

// Runs on a QCoreApplication without a window system, which is enough for QImage. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestBrowseGallery)
#include "tst_browsegallery.moc"
