// Gallery and import figures on synthetic data.
//
//   gallery_bench [N, default 50000]
//     - derives the gallery list of N items (home view) sorted by date and
//       by name; times a switch from date to name order right after the
//       library opened (the name order made on the spot), the name order
//       made on a worker, and a switch of order or direction once it is;
//     - finds items by id as thumbnail requests do: a screen of tiles in the
//       middle of the grid, and an item the grid does not show (microseconds);
//     - applies a one-item change (a hidden flag, a new date) to the grid's list
//       model of N rows and checks that it arrived without a reset;
//     - the tags screen with 2,000 tags on those items (two tags each): the
//       tag list read from the database, the previews of every tag made on
//       a worker (and the GUI thread's part), a screen of 30 rows asking
//       for their cover and previews, the list filtered by a search, and all
//       of it sorted by name;
//     - the gallery's search typed key by key, by name and by tag: the GUI
//       thread's work per key (the key, and the answer landing in the grid's
//       model and rows), the time until the answer is shown, the grid's
//       lookups after an answer, and a burst of keys faster than the answers;
//     - imports a db.json of 20,000 entries with three tags each.
//   Every figure is the median of several runs, in milliseconds unless named
//   otherwise.

#include "gallery/galleryrowmodel.h"
#include "gallery/libraryviewmodel.h"
#include "gallery/medialistmodel.h"
#include "gallery/taggridmodel.h"
#include "gallery/tagsviewmodel.h"
#include "library/dbjsonimporter.h"
#include "shared/allocator.h"
#include "store/databaseservice.h"

#include "processfigures.h"
#include "syntheticrows.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianMs(int runs, const std::function<void()> &work, const std::function<void()> &prepare = {})
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer clock;
        clock.start();
        work();
        times << clock.nsecsElapsed() / 1e6;
    }
    return median(times);
}

// Lets the deliveries and workers a change set off run to their end, so the
// next figure is not taken while they share the two cores.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThreadPool::globalInstance()->waitForDone();
}

// The floor under the tag list read: SQLite stepping through the same rows
// and columns on a connection of its own, doing nothing with them.
double tagRowsScanMs(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT tag, createdAt FROM tags", -1, &query, nullptr);
    qint64 bytes = 0;
    QElapsedTimer clock;
    clock.start();
    while (sqlite3_step(query) == SQLITE_ROW) {
        (void)sqlite3_column_text(query, 0);
        (void)sqlite3_column_text(query, 1);
        bytes += sqlite3_column_bytes(query, 0) + sqlite3_column_bytes(query, 1);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return bytes > 0 ? ms : 0;
}

QList<MediaItem> syntheticItems(int n)
{
    QList<MediaItem> items;
    items.reserve(n);
    const char *words[] = {"sunset", "Portrait", "city", "Forest", "ocean", "neon", "Mountain", "river"};
    for (int i = 0; i < n; ++i) {
        MediaItem m = syntheticRow(QStringLiteral("%1 %2 %3").arg(words[i % 8]).arg((i * 7919) % n).arg(i), i);
        m.hidden = i % 50 == 0;
        items << m;
    }
    return items;
}

} // namespace

int main(int argc, char *argv[])
{
    keepLargeBlocksInHeap();  // as the application does
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QByteArray(argv[1]).toInt() : 50'000;
    if (n < 2'000) {
        std::fprintf(stderr, "usage: gallery_bench [N >= 2000, default 50000]\n");
        return 2;
    }
    QTemporaryDir tmp;
    auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
    const QList<MediaItem> items = syntheticItems(n);
    db->setMedia(items).waitForFinished();

    LibraryViewModel gallery;
    gallery.connect(db);
    while (gallery.items().size() != items.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("items=%lld (home view shows %lld)\n", qlonglong(gallery.items().size()),
                qlonglong(gallery.filteredItems().size()));

    std::printf("derive_date_desc_ms=%.1f\n", medianMs(7, [&] { (void)gallery.filteredItems(); }));
    gallery.setSortField(SortField::Name);
    gallery.setSortDirection(SortDirection::Asc);
    {
        // Right after a library opens, the name order is being made on a
        // worker; a switch then makes it on the spot. Once it is made, a
        // switch only walks it and moves the grid's rows.
        LibraryViewModel cold;
        cold.connect(db);
        while (cold.items().size() != items.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QElapsedTimer clock;
        clock.start();
        cold.setSortField(SortField::Name);
        std::printf("switch_date_to_name_at_once_ms=%.1f\n", clock.nsecsElapsed() / 1e6);

        LibraryViewModel warm;
        warm.connect(db);
        QElapsedTimer prepared;
        prepared.start();
        while (warm.items().size() != items.size() || !warm.sortOrderReady(SortField::Name))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("name_order_on_worker_ms=%.1f (from the delivery's request)\n", prepared.nsecsElapsed() / 1e6);
        int k = 0;
        std::printf("switch_date_to_name_ms=%.1f\n", medianMs(7, [&] { warm.setSortField(SortField::Name); }, [&] {
                        warm.setSortField(SortField::Date);
                        warm.setSortDirection(k++ % 2 ? SortDirection::Asc : SortDirection::Desc);
                    }));
        std::printf("switch_direction_ms=%.1f\n", medianMs(7, [&] {
                        warm.setSortDirection(warm.sortDirection() == SortDirection::Asc ? SortDirection::Desc
                                                                                         : SortDirection::Asc);
                    }));
    }
    std::printf("derive_name_ms=%.1f\n", medianMs(7, [&] { (void)gallery.filteredItems(); }));
    {
        // A screen of tiles in the middle of the grid asks for its thumbnails,
        // each finding its item by id; then an item the grid does not show.
        const ItemsAt &shown = gallery.filteredModel()->shown();
        const qsizetype middle = shown.size() / 2;
        QStringList screen;
        for (qsizetype i = 0; i < 24; ++i)
            screen << shown[middle + i].id();
        const double screenMs = medianMs(7, [&] {
            for (const QString &id : std::as_const(screen))
                (void)gallery.item(id);
        });
        QString hiddenId;
        for (const MediaItem &item : gallery.items())
            if (item.hidden)
                hiddenId = item.id();
        std::printf("item_by_id_us=%.1f (each of a screen of 24 tiles mid-grid), hidden item %.1f\n",
                    screenMs * 1000 / 24, medianMs(7, [&] { (void)gallery.item(hiddenId); }) * 1000);
    }

    // One item changes; the list the grid shows follows.
    MediaListModel model;
    QList<MediaItem> current = items;
    model.apply(ItemsAt::whole(current));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    int flip = 0;
    const double hiddenMs = medianMs(
        9, [&] { model.apply(ItemsAt::whole(current)); },
        [&] {
            current[1000 + flip].hidden = !current[1000 + flip].hidden;
            ++flip;
        });
    std::printf("apply_one_changed_row_ms=%.1f\n", hiddenMs);
    const double moveMs = medianMs(
        9, [&] { model.apply(ItemsAt::whole(current)); },
        [&] {
            // An item moves from near the end to the front.
            const MediaItem item = current.takeAt(current.size() - 10 - flip++);
            current.prepend(item);
        });
    std::printf("apply_one_moved_row_ms=%.1f\n", moveMs);
    const double removeMs = medianMs(9, [&] { model.apply(ItemsAt::whole(current)); }, [&] { current.removeAt(n / 2); });
    std::printf("apply_one_removed_row_ms=%.1f\n", removeMs);
    std::printf("resets=%lld layout_changes=%lld\n", qlonglong(resets.size()), qlonglong(layouts.size()));

    // The tags screen: 2,000 tags, two on every item.
    {
        QList<DbJsonImportItem> tagged;
        for (int i = 0; i < items.size(); ++i)
            tagged.append({items[i].id(),
                           {QStringLiteral("tag %1").arg(i % 2000), QStringLiteral("tag %1").arg((i * 7 + 3) % 2000)},
                           items[i].hidden});
        db->importDbJsonData(tagged, {}).waitForFinished();
        settle();
        // Taken in turns with the floor, so both see the same machine.
        QList<double> reads, floors;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer clock;
            clock.start();
            (void)db->getAllTags().result();
            reads << clock.nsecsElapsed() / 1e6;
            floors << tagRowsScanMs(db->path());
        }
        std::printf("tag_list_read_ms=%.1f (SQLite stepping through the same rows: %.1f)\n", median(reads),
                    median(floors));
        TagsViewModel tags;
        tags.connect(db);
        while (tags.tags().size() != 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoro::waitFor(gallery.refreshTags());
        while (gallery.itemTags().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        TagGridModel model;
        model.setTags(&tags);
        model.setGallery(&gallery);
        QSignalSpy previewsReady(&gallery, &LibraryViewModel::previewsChanged);
        QElapsedTimer walk;
        walk.start();
        (void)gallery.items(QStringLiteral("tag 1"), 1);
        std::printf("tag_previews_first_ask_ms=%.2f (on the GUI thread)\n", walk.nsecsElapsed() / 1e6);
        while (previewsReady.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("tag_previews_on_worker_ms=%.1f\n", walk.nsecsElapsed() / 1e6);
        std::printf("tag_screen_30_rows_ms=%.2f\n", medianMs(9, [&] {
                        for (int r = 0; r < 30; ++r) {
                            (void)model.data(model.index(r), TagGridModel::CoverIdRole);
                            (void)model.data(model.index(r), TagGridModel::PreviewIdsRole);
                        }
                    }));
        std::printf("tag_list_search_ms=%.1f (from all 2,000 to the 111 with \"tag 1\")\n",
                    medianMs(9, [&] { gallery.setTagsSearchText(QStringLiteral("tag 1")); },
                             [&] { gallery.setTagsSearchText(QString()); }));
        // The gallery's search as it is typed: each keystroke asks a worker
        // for the answer, and the grid takes it when it comes. The GUI
        // thread's part is the key itself and the longest single pass of the
        // event loop while the answer comes (its landing in the grid's
        // model and rows); beside it, the time until the answer is shown.
        {
            GalleryRowModel rows;
            rows.setSource(gallery.filteredModel());
            // A view over the rows reads its first screen again on a reset.
            QObject::connect(gallery.filteredModel(), &QAbstractItemModel::modelReset, &rows, [&] {
                for (int r = 0; r < std::min(6, rows.rowCount()); ++r)
                    (void)rows.data(rows.index(r), GalleryRowModel::ItemsRole);
            });
            struct Keys
            {
                QList<double> key, landing, gui, shown, lookups;
            };
            double ratio = 1.0;
            const auto waitForAnswer = [&](Keys &keys, const QElapsedTimer &since) {
                double longest = 0;
                while (gallery.searchPending()) {
                    QThread::usleep(200);  // idle, as between a window's events
                    QElapsedTimer pass;
                    pass.start();
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                    longest = std::max(longest, pass.nsecsElapsed() / 1e6);
                }
                keys.shown << since.nsecsElapsed() / 1e6;
                keys.landing << longest;
            };
            const auto press = [&](Keys &keys, const QString &text) {
                // The item on top of the view before the key, kept in place by
                // the view, and the tiles of the first screen after it, whose
                // pictures come with new ratios.
                const ItemsAt &before = gallery.shownItems();
                const QString anchor = before.size() > 40 ? before[40].id() : QString();
                QElapsedTimer clock;
                clock.start();
                gallery.setSearchText(text);
                keys.key << clock.nsecsElapsed() / 1e6;
                waitForAnswer(keys, clock);
                keys.gui << keys.key.last() + keys.landing.last();
                QElapsedTimer lookups;
                lookups.start();
                (void)rows.rowOfItem(anchor);
                const ItemsAt &shown = gallery.shownItems();
                for (int i = 0; i < std::min<qsizetype>(24, shown.size()); ++i)
                    rows.setAspectRatio(shown[i].id(), ratio += 0.001);
                keys.lookups << lookups.nsecsElapsed() / 1e6;
            };
            const auto typeIn = [&](Keys &keys, const QString &typed) {
                for (int k = 1; k <= typed.size(); ++k)
                    press(keys, typed.left(k));
                press(keys, QString());
            };
            const auto worst = [](const QList<double> &values) {
                return *std::max_element(values.cbegin(), values.cend());
            };
            const auto report = [&](const char *name, const Keys &keys, const char *what) {
                std::printf("%s: gui_ms=%.1f median, %.1f worst (the key %.2f worst; the answer landing %.1f median, "
                            "%.1f worst) shown_after_ms=%.1f median, %.1f worst (%s)\n",
                            name, median(keys.gui), worst(keys.gui),
                            worst(keys.key), median(keys.landing), worst(keys.landing), median(keys.shown),
                            worst(keys.shown), what);
            };

            // The first keystroke since the items and tags came: the index of
            // every folded name and tag is made on a worker first.
            Keys first;
            press(first, QStringLiteral("s"));
            std::printf("search_first_keystroke: gui_ms=%.1f (the key %.2f; the answer landing %.1f) shown_after_ms=%.1f "
                        "(the index of every name and tag made first)\n",
                        first.gui[0], first.key[0], first.landing[0], first.shown[0]);
            Keys cleared;
            press(cleared, QString());
            Keys byName, byTag;
            for (int round = 0; round < 3; ++round) {
                typeIn(byName, QStringLiteral("sunset 1"));
                typeIn(byTag, QStringLiteral("tag 19"));
            }
            report("search_keystroke", byName, "typing \"sunset 1\" and clearing it");
            report("search_by_tag_keystroke", byTag, "typing \"tag 19\" and clearing it");
            std::printf("search_grid_lookups_ms=%.2f median, %.2f worst (after an answer: the item kept on top and 24 "
                        "tiles' new ratios)\n",
                        median(byName.lookups + byTag.lookups), worst(byName.lookups + byTag.lookups));

            // Keys faster than the answers: all of "sunset 1" at once. The
            // answers to the first keys are given up as the next come.
            QList<double> burstKeys, burstShown;
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer clock;
                clock.start();
                const QString typed = QStringLiteral("sunset 1");
                for (int k = 1; k <= typed.size(); ++k)
                    gallery.setSearchText(typed.left(k));
                burstKeys << clock.nsecsElapsed() / 1e6;
                Keys burst;
                waitForAnswer(burst, clock);
                burstShown << burst.shown.first();
                if (gallery.shownItems().toList() != gallery.filteredItems())
                    std::printf("search_burst: the grid does not show the last text's answer\n");
                gallery.setSearchText(QString());
                waitForAnswer(burst, clock);
            }
            std::printf("search_burst_of_8_keys: keys_ms=%.2f, shown_after_ms=%.1f median, %.1f worst\n",
                        median(burstKeys), median(burstShown), worst(burstShown));
        }
        std::printf("tag_list_all_sorted_by_name_ms=%.1f\n",
                    medianMs(9, [&] { model.setSortField(TagGrid::SortField::Name); },
                             [&] { model.setSortField(TagGrid::SortField::Date); }));
    }

    // The db.json import.
    QTemporaryDir importDir;
    auto importDb = *DatabaseService::open(importDir.filePath(DatabaseService::fileName));
    const QList<MediaItem> importRows = syntheticItems(20'000);
    importDb->setMedia(importRows).waitForFinished();
    QList<DbJsonImportItem> imports;
    for (int i = 0; i < importRows.size(); ++i)
        imports.append({importRows[i].id(), {"Beach", QStringLiteral("tag %1").arg(i % 300), " sun "}, i % 10 == 0});
    QElapsedTimer clock;
    clock.start();
    auto written = importDb->importDbJsonData(imports, {});
    written.waitForFinished();
    const double importMs = clock.nsecsElapsed() / 1e6;
    std::printf("import_20000_entries_ms=%.1f (%.0f items/s)%s\n", importMs, imports.size() * 1000.0 / importMs,
                written.result() ? "" : " FAILED");
    std::printf("peak_rss_mib=%.0f\n", processfigures::peakRssMiB());
    return 0;
}
