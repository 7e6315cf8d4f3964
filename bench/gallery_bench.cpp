// Gallery and import figures on synthetic data.
//
//   gallery_bench [N, default 50000]
//     - derives the gallery list of N items (home view) sorted by date and
//       by name; times a switch from date to name order right after the
//       library opened (the name order made on the spot), the name order
//       made on a worker, and a switch of order or direction once it is;
//     - applies a one-item change (a hidden flag, a new date) to the grid's list
//       model of N rows and checks that it arrived without a reset;
//     - the tags screen with 2,000 tags on those items (two tags each): the
//       tag list read from the database, the previews of every tag made on
//       a worker (and the GUI thread's part), a screen of 30 rows asking
//       for their cover and previews, the list filtered by a search, and all
//       of it sorted by name;
//     - imports a db.json of 20,000 entries with three tags each.
//   Every figure is the median of several runs, in milliseconds.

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

    // One item changes; the list the grid shows follows.
    MediaListModel model;
    QList<MediaItem> current = items;
    model.apply(current);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    int flip = 0;
    const double hiddenMs = medianMs(
        9, [&] { model.apply(current); },
        [&] {
            current[1000 + flip].hidden = !current[1000 + flip].hidden;
            ++flip;
        });
    std::printf("apply_one_changed_row_ms=%.1f\n", hiddenMs);
    const double moveMs = medianMs(
        9, [&] { model.apply(current); },
        [&] {
            // An item moves from near the end to the front.
            const MediaItem item = current.takeAt(current.size() - 10 - flip++);
            current.prepend(item);
        });
    std::printf("apply_one_moved_row_ms=%.1f\n", moveMs);
    const double removeMs = medianMs(9, [&] { model.apply(current); }, [&] { current.removeAt(n / 2); });
    std::printf("apply_one_removed_row_ms=%.1f\n", removeMs);
    std::printf("resets=%lld layout_changes=%lld\n", qlonglong(resets.size()), qlonglong(layouts.size()));

    // The tags screen: 2,000 tags, two on every item.
    {
        QList<DbJsonImportItem> tagged;
        for (int i = 0; i < items.size(); ++i)
            tagged.append({items[i].id,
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
        // The gallery's search as it is typed: each keystroke filters the
        // whole library and the grid takes the new list.
        {
            const auto typeIn = [&](const QString &typed, QList<double> &keys) {
                for (int k = 1; k <= typed.size(); ++k) {
                    QElapsedTimer clock;
                    clock.start();
                    gallery.setSearchText(typed.left(k));
                    keys << clock.nsecsElapsed() / 1e6;
                }
                gallery.setSearchText(QString());
            };
            QElapsedTimer first;
            first.start();
            gallery.setSearchText(QStringLiteral("s"));
            const double firstMs = first.nsecsElapsed() / 1e6;
            gallery.setSearchText(QString());
            QList<double> byName, byTag;
            for (int round = 0; round < 3; ++round) {
                typeIn(QStringLiteral("sunset 1"), byName);
                typeIn(QStringLiteral("tag 19"), byTag);
            }
            std::printf("search_first_keystroke_ms=%.1f (folds every name and tag once)\n", firstMs);
            std::printf("search_keystroke_ms=%.1f median, %.1f worst (typing \"sunset 1\")\n", median(byName),
                        *std::max_element(byName.cbegin(), byName.cend()));
            std::printf("search_by_tag_keystroke_ms=%.1f median, %.1f worst (typing \"tag 19\")\n", median(byTag),
                        *std::max_element(byTag.cbegin(), byTag.cend()));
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
        imports.append({importRows[i].id, {"Beach", QStringLiteral("tag %1").arg(i % 300), " sun "}, i % 10 == 0});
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
