// The memory of the window on a large library, walked as a person would: the
// application started as main() starts it, then, once its grid shows every
// item, sorted by name and back to date, the other direction and back,
// scrolled from top to bottom, the tags screen shown and left, and the detail
// view opened and stepped through 60 items. Prints one line:
//   items             the items the grid shows
//   start_rss_mib     resident memory when the grid first showed them all
//   start_peak_mib    the process's peak resident memory by then
//   <step>_peak_mib   the process's peak resident memory after each step
//   peak_rss_mib      the peak of the whole walk
//   end_rss_mib       resident memory at the end (garbage collected)
//   walk_s            how long the walk took
// bench/memory_walk.sh runs it on a library made for it with a fresh home.

#include "processfigures.h"
#include "windowitems.h"

#include "app/application.h"
#include "app/galleryviewstate.h"
#include "app/lumivaneapp.h"
#include "shared/allocator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(LumivanePlugin)
Q_IMPORT_QML_PLUGIN(Lumivane_AppPlugin)

namespace {

using namespace processfigures;

class Walk : public QObject
{
public:
    explicit Walk(QQuickWindow *window)
        : QObject(window)
        , m_window(window)
        , m_app(qvariant_cast<LumivaneApp *>(window->property("app")))
    {
        waitForItems();
    }

private:
    LibraryViewModel &gallery() { return m_app->libraryViewModel; }
    int shown() { return gallery().filteredModel()->rowCount(); }

    // Calls `then` once `ready` has held for `quietMs` on end, checking every 50 ms.
    void when(std::function<bool()> ready, int quietMs, std::function<void()> then)
    {
        auto *check = new QTimer(this);
        auto since = std::make_shared<qint64>(-1);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(check, &QTimer::timeout, this, [=] {
            if (!ready()) {
                *since = -1;
                return;
            }
            if (*since < 0)
                *since = clock->elapsed();
            if (clock->elapsed() - *since < quietMs)
                return;
            check->deleteLater();
            check->stop();
            then();
        });
        check->start(50);
    }

    // The grid's list settled: no search or order on its way and the same
    // count for a while.
    void settled(const char *step, std::function<void()> next)
    {
        auto count = std::make_shared<int>(-1);
        when(
            [this, count] {
                const int now = shown();
                const bool same = now == *count;
                *count = now;
                return same && !gallery().searchPending();
            },
            500,
            [this, step, next] {
                m_figures += std::string(" ") + step + "_peak_mib=" + QByteArray::number(peakRssMiB(), 'f', 1).toStdString();
                std::fprintf(stderr, "%s done at %.1f s\n", step, m_clock.elapsed() / 1000.0);
                next();
            });
    }

    void waitForItems()
    {
        when(
            [this] {
                m_grid = windowitems::findItem(m_window->contentItem(), QStringLiteral("galleryGrid"));
                return m_grid && gallery().itemCount() > 0 && shown() == gallery().itemCount();
            },
            2000, [this] {
                m_startRss = currentRssMiB();
                m_startPeak = peakRssMiB();
                m_clock.start();
                sortByName();
            });
    }

    void sortByName()
    {
        gallery().setSortField(Gallery::SortField::Name);
        settled("name", [this] {
            gallery().setSortField(Gallery::SortField::Date);
            settled("date", [this] { direction(); });
        });
    }

    void direction()
    {
        gallery().setSortDirection(Gallery::SortDirection::Asc);
        settled("ascending", [this] {
            gallery().setSortDirection(Gallery::SortDirection::Desc);
            settled("descending", [this] { scroll(0); });
        });
    }

    // 200 stops from the first row to the last, a few frames at each.
    void scroll(int stop)
    {
        constexpr int stops = 200;
        const int rows = m_grid->property("count").toInt();
        if (stop > stops) {
            settled("scroll", [this] { tags(); });
            return;
        }
        QMetaObject::invokeMethod(m_grid, "positionViewAtIndex", Q_ARG(int, rows * stop / stops),
                                  Q_ARG(int, 0 /* ListView.Beginning */));
        QTimer::singleShot(30, this, [this, stop] { scroll(stop + 1); });
    }

    void tags()
    {
        gallery().showView(Gallery::ViewKind::Tags);
        QTimer::singleShot(3000, this, [this] {
            gallery().showView(Gallery::ViewKind::Home);
            settled("tags", [this] { detail(); });
        });
    }

    void detail()
    {
        auto *state = m_window->findChild<GalleryViewState *>(QStringLiteral("galleryViewState"));
        if (!state || shown() == 0)
            return finish();
        state->openItem(gallery().filteredModel()->data(gallery().filteredModel()->index(0), MediaListModel::IdRole).toString());
        step(state, 0);
    }

    // Half the items made by `scan_bench make` have a video, which the
    // detail view starts playing; 60 steps keep the walk to a minute.
    static constexpr int steps = 60;

    void step(GalleryViewState *state, int done)
    {
        if (done == steps || !state->hasNext()) {
            state->closeItem();
            settled("detail", [this] { finish(); });
            return;
        }
        state->next();
        QTimer::singleShot(20, this, [this, state, done] { step(state, done + 1); });
    }

    void finish()
    {
        if (QQmlEngine *engine = qmlEngine(m_window))
            engine->collectGarbage();
        QTimer::singleShot(1000, this, [this] {
            std::printf("items=%d start_rss_mib=%.1f start_peak_mib=%.1f%s peak_rss_mib=%.1f end_rss_mib=%.1f "
                        "walk_s=%.1f\n",
                        shown(), m_startRss, m_startPeak, m_figures.c_str(), peakRssMiB(), currentRssMiB(), m_clock.elapsed() / 1000.0);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    QQuickWindow *const m_window;
    LumivaneApp *const m_app;
    QQuickItem *m_grid = nullptr;
    QElapsedTimer m_clock;
    double m_startRss = 0, m_startPeak = 0;
    std::string m_figures;
};

} // namespace

int main(int argc, char *argv[])
{
    keepLargeBlocksInHeap();  // as the application does
    LumivaneApp::prepareWebEngine();
    QGuiApplication app(argc, argv);
    return runLumivane(app, [](QQuickWindow *window) { new Walk(window); });
}
