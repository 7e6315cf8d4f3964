// Import figures on synthetic data.
//
//   import_bench
//     - 5,000 "mediaDetected" messages for new posts on the import view model
//       (every second one marked as having a video), then 5,000 more that
//       bring each post's first video address, oldest post first, so every
//       one moves its post from the front to the end of the detection order
//       and asks for an HD check: microseconds per message over the first and
//       the last 1,000 of each pass (no slowdown as the list grows);
//     - the browse gallery built from those 5,000 detected posts against
//       20,000 library rows (a quarter of the posts already in the library),
//       median of several runs, in milliseconds.

#include "import/browsegalleryviewmodel.h"
#include "import/grokimportviewmodel.h"
#include "syntheticrows.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int posts = 5000;
constexpr int libraryRows = 20000;

QString postId(int i)
{
    return QStringLiteral("5f%1c0de-1a2b-4c3d-8e4f-0123456789ab").arg(i, 6, 10, QLatin1Char('0'));
}

QUrl videoURL(int i)
{
    return QUrl(QStringLiteral("https://assets.example/users/u/generated/%1-0000-4000-8000-000000000000/"
                               "generated_video.mp4?cache=1")
                    .arg(i, 8, 10, QLatin1Char('0')));
}

struct Pass
{
    double first = 0;
    double last = 0;
};

// Sends message i for every post, each timed on its own; microseconds per
// message over the first and the last 1,000.
Pass timePass(const std::function<void(int)> &send)
{
    QList<qint64> ns(posts);
    QElapsedTimer clock;
    for (int i = 0; i < posts; ++i) {
        clock.start();
        send(i);
        ns[i] = clock.nsecsElapsed();
    }
    const auto average = [&](int from) {
        qint64 sum = 0;
        for (int i = from; i < from + 1000; ++i)
            sum += ns[i];
        return sum / 1000.0 / 1000.0;
    };
    return {average(0), average(posts - 1000)};
}

double medianMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times << clock.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[runs / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    GrokImportViewModel importVM;
    int checks = 0;
    importVM.onTriggerHDCheck = [&](const QString &, const QString &) { ++checks; };
    // A reader of the counts, as the import toolbar is.
    long countSum = 0;
    QObject::connect(&importVM, &GrokImportViewModel::detectedItemsChanged, &importVM, [&] {
        countSum += importVM.videoCount() + importVM.hdCheckingCount() + importVM.hdUnknownCount();
    });

    const Pass detect = timePass([&](int i) {
        importVM.itemDetected(postId(i), QUrl(QStringLiteral("https://assets.example/users/u/%1/content").arg(i)),
                              std::nullopt, i % 2 == 0);
    });
    const Pass videos = timePass([&](int i) {
        importVM.itemDetected(postId(i), QUrl(QStringLiteral("https://assets.example/users/u/%1/content").arg(i)),
                              videoURL(i), false);
    });
    if (checks != posts || importVM.detectionOrder().first() != postId(0) || importVM.detectionOrder().size() != posts)
        qFatal("unexpected detection state");
    std::printf("mediaDetected, new posts:        first 1,000 %.2f us/message, last 1,000 %.2f us/message\n",
                detect.first, detect.last);
    std::printf("mediaDetected, first video:      first 1,000 %.2f us/message, last 1,000 %.2f us/message\n",
                videos.first, videos.last);

    // HD answers for every post: a third available, the rest not.
    for (int i = 0; i < posts; ++i)
        importVM.hdCheckCompleted(postId(i), i % 3 == 0);

    QList<MediaItem> library;
    library.reserve(libraryRows);
    for (int i = 0; i < libraryRows; ++i)  // every fourth post is in the library; the other rows are other images
        library << syntheticRow(i < posts && i % 4 == 0 ? postId(i) : QStringLiteral("other-%1").arg(i), i);

    BrowseGalleryViewModel gallery;
    const QHash<QString, DetectedMediaItem> detected = importVM.detectedItems();
    const QStringList order = importVM.detectionOrder();
    const double populateMs = medianMs(9, [&] { gallery.populate(detected, order, library); });
    if (gallery.count() != posts)
        qFatal("unexpected gallery size");
    std::printf("browse gallery populate, %d posts against %d library rows: %.1f ms (median of 9; "
                "%d in the library, %d HD upgrades)\n",
                posts, libraryRows, populateMs, gallery.inLibraryCount(),
                int(std::count_if(gallery.items().cbegin(), gallery.items().cend(), [](const GalleryItem &g) {
                    return g.libraryStatus == GalleryItemLibraryStatus::HdUpgradeAvailable;
                })));
    return countSum > 0 ? 0 : 1;
}
