// Scrolling the gallery of the application started as main() starts it.
//
//   gallery_scroll_bench [PIXELS_PER_SECOND, default 8000]
//       waits for the gallery grid's first frame with a thumbnail shown, scrolls
//       it from top to bottom at a steady pace (contentY moved every frame by
//       the time since the last one), jumps to 50 random rows (a few frames at
//       each), lets the thumbnail work settle, and prints one line of figures:
//         first_tiles_ms     process start to the first frame showing a thumbnail
//         frame_median_ms, frame_p95_ms, frame_worst_ms, frames
//                            intervals between swapped frames during the scroll
//         jump_p95_ms, jump_worst_ms
//                            the same during the jumps
//         requested, cancelled, loaded
//                            thumbnail requests of the screens, those the
//                            engine cancelled, those answered with a picture
//         start_rss_mib, end_rss_mib
//                            resident memory after the first frame with tiles
//                            and after the run (garbage collected, settled)
//         peak_rss_mib       the process's peak resident memory
//   gallery_scroll_bench images DIR
//       replaces the images of a library made by `scan_bench make` (2 KiB of
//       filler each) by real pictures of four generator-like sizes, keeping each
//       file's modification time
//   gallery_scroll_bench thumbnails DIR
//       makes every image's stored thumbnail, on all cores
//
// bench/gallery_scroll.sh runs it on a library of 20,000 items with a fresh
// home, once before the thumbnails are made and once after.

#include "processfigures.h"
#include "windowitems.h"

#include "app/application.h"
#include "app/lumivaneapp.h"
#include "app/thumbnailimageprovider.h"
#include "library/thumbnailloader.h"
#include "library/thumbnailservice.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

namespace {

using namespace processfigures;
using namespace windowitems;

struct Spread
{
    double median = 0, p95 = 0, worst = 0;
    size_t count = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))]; };
    s.median = at(0.5);
    s.p95 = at(0.95);
    s.worst = values.back();
    return s;
}

// Whether a thumbnail Image under `root` shows its picture.
bool thumbnailShown(QQuickItem *root)
{
    bool shown = false;
    visitItems(root, [&](QQuickItem *item) {
        if (qstrcmp(item->metaObject()->className(), "QQuickImage") == 0) {
            const QUrl source = item->property("source").toUrl();
            if (source.scheme() == QLatin1String("image") && source.host() == ThumbnailImageProvider::name
                && item->property("status").toInt() == 1 && item->implicitWidth() > 0 && item->isVisible())
                shown = true;
        }
        return !shown;
    });
    return shown;
}

// The run, driven frame by frame from the GUI thread (afterAnimating, just
// before each frame's synchronisation) and timed where frames are swapped.
class ScrollRun : public QObject
{
public:
    ScrollRun(QQuickWindow *window, double pixelsPerSecond)
        : QObject(window)
        , m_window(window)
        , m_pace(pixelsPerSecond)
        , m_startedMs(processStartMs())
    {
        // On the render thread when rendering is threaded.
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { ++m_syncs; }, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] { swapped(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::afterAnimating, this, [this] { frame(); });
        m_clock.start();
    }

private:
    enum class Phase { Starting, Scrolling, Jumping, Settling, Done };

    void swapped()
    {
        const double now = bootMs();
        ++m_swaps;
        // What the last synchronisation brought: frames rendered without one
        // (animators on the render thread) repeat it.
        const quint64 syncs = m_syncs;
        std::lock_guard lock(m_mutex);
        if (m_firstTilesFrame != 0 && syncs >= m_firstTilesFrame && m_firstTilesMs < 0)
            m_firstTilesMs = now - m_startedMs;
        if (m_recording)
            (m_recordingJumps ? m_jumpSwaps : m_scrollSwaps).push_back(now);
    }

    void frame()
    {
        switch (m_phase) {
        case Phase::Starting: return starting();
        case Phase::Scrolling: return scrolling();
        case Phase::Jumping: return jumping();
        case Phase::Settling:
        case Phase::Done: return;
        }
    }

    void starting()
    {
        if (!m_grid) {
            m_grid = findItem(m_window->contentItem(), QStringLiteral("galleryGrid"));
            if (!m_grid)
                return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_firstTilesFrame != 0) {
                if (m_firstTilesMs < 0)
                    return;  // that frame is on its way
            } else {
                if (!m_grid->isVisible() || !thumbnailShown(m_grid))
                    return;
                // The frame synchronised next is the first to show it.
                m_firstTilesFrame = m_syncs + 1;
                return;
            }
        }
        m_startRss = currentRssMiB();
        m_startPeak = peakRssMiB();
        // A second for the first screen's thumbnails, then the scroll.
        m_phase = Phase::Settling;
        QTimer::singleShot(1000, this, [this] {
            m_grid->setProperty("contentY", minContentY());
            m_phase = Phase::Scrolling;
            m_lastFrame = m_clock.nsecsElapsed();
            std::lock_guard lock(m_mutex);
            m_recording = true;
            m_window->update();
        });
    }

    double minContentY() const
    {
        return m_grid->property("originY").toDouble() - m_grid->property("topMargin").toDouble();
    }

    double maxContentY() const
    {
        return m_grid->property("originY").toDouble() + m_grid->property("contentHeight").toDouble()
               + m_grid->property("bottomMargin").toDouble() - m_grid->height();
    }

    void scrolling()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double step = m_pace * double(now - m_lastFrame) / 1e9;
        m_lastFrame = now;
        const double y = m_grid->property("contentY").toDouble();
        const double end = maxContentY();
        if (y >= end - 0.5 && m_grid->property("atYEnd").toBool()) {
            // The bottom: the list's estimate of its height is exact once its
            // last row was built, so a few more frames confirm it.
            if (++m_framesAtEnd >= 10) {
                {
                    std::lock_guard lock(m_mutex);
                    m_recordingJumps = true;
                }
                m_phase = Phase::Jumping;
                m_jumpFrames = 0;
            }
            m_window->update();
            return;
        }
        m_framesAtEnd = 0;
        m_grid->setProperty("contentY", std::min(y + step, end));
        m_window->update();
    }

    void jumping()
    {
        constexpr int jumps = 50, framesAtEach = 6;
        m_window->update();
        if (m_jumpFrames++ % framesAtEach != 0)
            return;
        if (m_jumps == jumps) {
            settle();
            return;
        }
        ++m_jumps;
        const int rows = m_grid->property("count").toInt();
        const int row = int(m_random.bounded(std::max(1, rows)));
        QMetaObject::invokeMethod(m_grid, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0 /* ListView.Beginning */));
    }

    // Waits until the thumbnail loader has had nothing to do for a second,
    // collects the garbage, and measures.
    void settle()
    {
        {
            std::lock_guard lock(m_mutex);
            m_recording = false;
        }
        m_phase = Phase::Settling;
        auto *check = new QTimer(this);
        auto idleSince = std::make_shared<qint64>(-1);
        auto lastLoaded = std::make_shared<quint64>(ThumbnailImageProvider::counters().loaded);
        auto *app = qvariant_cast<LumivaneApp *>(m_window->property("app"));
        connect(check, &QTimer::timeout, this, [this, check, idleSince, lastLoaded, app] {
            const std::shared_ptr<ThumbnailLoader> loader = app ? app->libraryManager.thumbnailLoader() : nullptr;
            const quint64 loaded = ThumbnailImageProvider::counters().loaded;
            const bool idle = (!loader || (loader->activeCount() == 0 && loader->pendingCount() == 0))
                              && loaded == *lastLoaded;
            *lastLoaded = loaded;
            const qint64 now = m_clock.elapsed();
            if (!idle) {
                *idleSince = -1;
                return;
            }
            if (*idleSince < 0)
                *idleSince = now;
            if (now - *idleSince < 1000)
                return;
            check->stop();
            if (QQmlEngine *engine = qmlEngine(m_window))
                engine->collectGarbage();
            m_window->releaseResources();
            QTimer::singleShot(2000, this, [this] { report(); });
        });
        check->start(100);
    }

    void report()
    {
        m_phase = Phase::Done;
        std::vector<double> scroll, jump;
        double firstTiles = 0;
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = 1; i < m_scrollSwaps.size(); ++i)
                scroll.push_back(m_scrollSwaps[i] - m_scrollSwaps[i - 1]);
            for (size_t i = 1; i < m_jumpSwaps.size(); ++i)
                jump.push_back(m_jumpSwaps[i] - m_jumpSwaps[i - 1]);
            firstTiles = m_firstTilesMs;
        }
        const Spread s = spreadOf(scroll), j = spreadOf(jump);
        const ThumbnailImageProvider::Counters c = ThumbnailImageProvider::counters();
        const double scrollSeconds = m_scrollSwaps.size() > 1 ? (m_scrollSwaps.back() - m_scrollSwaps.front()) / 1000 : 0;
        std::printf("first_tiles_ms=%.0f scroll_s=%.1f frames=%zu frame_median_ms=%.1f frame_p95_ms=%.1f "
                    "frame_worst_ms=%.1f jump_p95_ms=%.1f jump_worst_ms=%.1f requested=%llu cancelled=%llu "
                    "loaded=%llu start_rss_mib=%.1f end_rss_mib=%.1f start_peak_rss_mib=%.1f peak_rss_mib=%.1f\n",
                    firstTiles, scrollSeconds, s.count, s.median, s.p95, s.worst, j.p95, j.worst,
                    (unsigned long long)c.requested, (unsigned long long)c.cancelled, (unsigned long long)c.loaded,
                    m_startRss, currentRssMiB(), m_startPeak, peakRssMiB());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

    QQuickWindow *const m_window;
    const double m_pace;
    const double m_startedMs;
    QElapsedTimer m_clock;
    QQuickItem *m_grid = nullptr;
    Phase m_phase = Phase::Starting;
    qint64 m_lastFrame = 0;
    int m_framesAtEnd = 0;
    int m_jumps = 0;
    int m_jumpFrames = 0;
    QRandomGenerator m_random{20240601};
    double m_startRss = 0, m_startPeak = 0;

    std::atomic<quint64> m_syncs{0};
    std::atomic<quint64> m_swaps{0};
    std::mutex m_mutex;  // guards what follows: written where frames are swapped
    quint64 m_firstTilesFrame = 0;
    double m_firstTilesMs = -1;
    bool m_recording = false;
    bool m_recordingJumps = false;
    std::vector<double> m_scrollSwaps, m_jumpSwaps;
};

// Pictures of the sizes image generators make, with soft gradients and shapes.
QByteArray picture(int variant, const char *format)
{
    static const QSize sizes[] = {{928, 1376}, {1024, 1024}, {1376, 928}, {832, 1216}};
    const QSize size = sizes[variant % 4];
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width() * 0.3, size.height());
    sky.setColorAt(0, QColor::fromHsv(variant * 40 % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((variant * 40 + 150) % 360, 200, 60));
    painter.fillRect(image.rect(), sky);
    QRandomGenerator random(quint32(variant + 1));
    for (int i = 0; i < 40; ++i) {
        const QPointF centre(random.bounded(size.width()), random.bounded(size.height()));
        const double radius = 20 + random.bounded(200);
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 180, 255, 200));
        glow.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setBrush(glow);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(centre, radius, radius);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "jpeg") == 0)
        writer.setQuality(90);
    writer.write(image);
    return bytes;
}

int paintImages(const QString &dir)
{
    QByteArray pictures[8];
    const QStringList names = QDir(dir).entryList({QStringLiteral("img_*.png"), QStringLiteral("img_*.jpg")}, QDir::Files);
    qint64 bytes = 0;
    for (int n = 0; n < names.size(); ++n) {
        const QString &name = names[n];
        const bool jpeg = name.endsWith(QLatin1String(".jpg"));
        const int variant = name.mid(4, 6).toInt() % 4 + (jpeg ? 4 : 0);
        if (pictures[variant].isEmpty())
            pictures[variant] = picture(variant % 4, jpeg ? "jpeg" : "png");
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
        struct stat before{};
        if (stat(path.constData(), &before) != 0)
            return 1;
        const int fd = open(path.constData(), O_WRONLY | O_TRUNC);
        if (fd < 0)
            return 1;
        const QByteArray &data = pictures[variant];
        const bool ok = write(fd, data.constData(), size_t(data.size())) == data.size();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
        close(fd);
        if (!ok)
            return 1;
        bytes += data.size();
    }
    std::printf("painted %lld images, %.1f MiB\n", (long long)names.size(), double(bytes) / (1024.0 * 1024.0));
    return 0;
}

int makeThumbnails(const QString &dir)
{
    auto service = std::make_shared<ThumbnailService>(dir);
    QList<MediaItem> items;
    for (const QString &name : QDir(dir).entryList({QStringLiteral("img_*.png"), QStringLiteral("img_*.jpg")}, QDir::Files)) {
        MediaItem item;
        item.setFilename(name.left(name.lastIndexOf(QLatin1Char('.'))));
        item.setId(item.filename());
        item.setImagePath(name);
        items.append(item);
    }
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> made{0};
    QtConcurrent::blockingMap(items, [&](const MediaItem &item) {
        if (service->makeThumbnail(item))
            ++made;
    });
    std::printf("made %d thumbnails of %lld images in %.1f s\n", made.load(), (long long)items.size(), clock.elapsed() / 1000.0);
    return made == items.size() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if ((mode == QLatin1String("images") || mode == QLatin1String("thumbnails")) && argc == 3) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QString dir = QString::fromLocal8Bit(argv[2]);
        return mode == QLatin1String("images") ? paintImages(dir) : makeThumbnails(dir);
    }
    const double pace = argc > 1 ? std::atof(argv[1]) : 8000.0;
    if (pace <= 0) {
        std::fprintf(stderr, "usage: %s [PIXELS_PER_SECOND] | images DIR | thumbnails DIR\n", argv[0]);
        return 2;
    }
    LumivaneApp::prepareWebEngine();
    QGuiApplication app(argc, argv);
    return runLumivane(app, [pace](QQuickWindow *window) { new ScrollRun(window, pace); });
}
