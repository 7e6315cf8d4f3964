// The gallery view model over a real database: the views, the sort rules,
// the search answered on a worker, selection side effects, tag previews, and
// connecting to a library.

#include "gallery/libraryviewmodel.h"
#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/Database.h>

#include <QCollator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;
using Kind = ViewType::Kind;

namespace {

MediaItem media(const QString &name, const QString &date, bool video = false, bool hidden = false)
{
    MediaItem m = makeItem(name, date);
    m.setId(name.toUpper());
    m.hidden = hidden;
    if (video) {
        m.setVideoPath(name + ".mp4");
        m.hasVideo = true;
        m.setVideoSize(10);
    }
    return m;
}

QStringList names(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &m : items)
        out << m.filename();
    return out;
}

} // namespace

// The grid once the answer to the latest change is in, and the list derived
// on the spot: the same, the grid's rows positions in the library's list.
#define ANSWERED(...)                                                                              \
    QTRY_VERIFY(!m_vm->searchPending());                                                           \
    QCOMPARE(names(m_vm->filteredModel()->shown().toList()), QStringList(__VA_ARGS__));                     \
    QCOMPARE(names(m_vm->filteredItems()), QStringList(__VA_ARGS__));                              \
    QVERIFY(m_vm->shownItems().source.constData() == m_vm->items().constData())

class TestLibraryViewModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_db = *DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
        // fileDate order: e newest ... a oldest; b and c share a date.
        await(m_db->setMedia({media("a", "2025-01-01T00:00:00Z"), media("b", "2025-01-02T00:00:00Z", true),
                              media("c", "2025-01-02T00:00:00Z"), media("d", "2025-01-04T00:00:00Z", true, true),
                              media("e", "2025-01-05T00:00:00Z")}));
        await(m_db->bulkUpdateTags({"A", "D"}, TagAction::add, {"cat"}));
        await(m_db->bulkUpdateTags({"B"}, TagAction::add, {"Dog"}));  // stored "dog"
        m_vm = std::make_unique<LibraryViewModel>();
        m_vm->connect(m_db);
        QTRY_COMPARE(m_vm->items().size(), 5);
        QTRY_COMPARE(m_vm->itemTags().size(), 3);
    }

    void cleanup()
    {
        m_vm.reset();
        m_db.reset();
    }

    void views_data()
    {
        QTest::addColumn<ViewType>("view");
        QTest::addColumn<QStringList>("expected");  // default sort: date, descending
        QTest::newRow("home") << ViewType{Kind::Home, {}} << QStringList{"e", "c", "b", "a"};
        QTest::newRow("videos") << ViewType{Kind::Videos, {}} << QStringList{"b"};
        QTest::newRow("images") << ViewType{Kind::Images, {}} << QStringList{"e", "c", "a"};
        QTest::newRow("hidden") << ViewType{Kind::Hidden, {}} << QStringList{"d"};
        QTest::newRow("untagged") << ViewType{Kind::Untagged, {}} << QStringList{"e", "c"};
        QTest::newRow("tag: hidden carrier left out") << ViewType::tag("cat") << QStringList{"a"};
        QTest::newRow("tag: exact case") << ViewType::tag("Dog") << QStringList{};
        QTest::newRow("tag: as stored") << ViewType::tag("dog") << QStringList{"b"};
        QTest::newRow("tags screen") << ViewType{Kind::Tags, {}} << QStringList{};
        QTest::newRow("import screen") << ViewType{Kind::GrokImport, {}} << QStringList{};
    }

    void views()
    {
        QFETCH(ViewType, view);
        QFETCH(QStringList, expected);
        m_vm->setCurrentView(view);
        QCOMPARE(names(m_vm->filteredItems()), expected);
        QCOMPARE(names(m_vm->filteredModel()->shown().toList()), expected);  // the grid follows
        m_vm->selectAll();
        QCOMPARE(m_vm->selectedIds().size(), expected.size());
    }

    // The search keeps items whose name or a tag contains the text, case and
    // accents aside, within the current view (hidden ones only in Hidden),
    // in the view's sort; each view keeps its own text.
    void search_data()
    {
        QTest::addColumn<ViewType>("view");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const ViewType home{Kind::Home, {}};
        QTest::newRow("name or tag, any case or accent")
            << home << "cafe" << QStringList{"harbour", "CAFE night", "Caf\u00e9 au lait"};
        QTest::newRow("accented query") << home << "CAF\u00c9" << QStringList{"harbour", "CAFE night", "Caf\u00e9 au lait"};
        QTest::newRow("accented tag") << home << "creme" << QStringList{"street"};
        QTest::newRow("part of a word") << home << "arbo" << QStringList{"harbour"};
        QTest::newRow("with the view") << ViewType{Kind::Videos, {}} << "cafe" << QStringList{"CAFE night"};
        QTest::newRow("hidden only in Hidden") << ViewType{Kind::Hidden, {}} << "cafe" << QStringList{"cafe hidden"};
        QTest::newRow("in a tag view") << ViewType::tag("dusk") << "night" << QStringList{"CAFE night"};
        QTest::newRow("blank is no search") << home << "  " << QStringList{"harbour", "street", "CAFE night", "Caf\u00e9 au lait"};
        QTest::newRow("nothing matches") << home << "zebra" << QStringList{};
    }
    void search()
    {
        QFETCH(ViewType, view);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        useSearchLibrary();
        m_vm->setCurrentView(view);
        m_vm->setSearchText(text);
        QCOMPARE(m_vm->searchText(), text);
        ANSWERED(expected);
    }

    void searchIsKeptPerViewAndFollowsTheSort()
    {
        useSearchLibrary();
        QSignalSpy changed(m_vm.get(), &LibraryViewModel::searchTextChanged);
        m_vm->setSearchText("cafe");
        m_vm->setSortField(SortField::Name);
        m_vm->setSortDirection(SortDirection::Asc);
        ANSWERED({"Caf\u00e9 au lait", "CAFE night", "harbour"});
        // With the answer in, a new order moves the rows without a worker.
        m_vm->setSortDirection(SortDirection::Desc);
        QVERIFY(!m_vm->searchPending());
        ANSWERED({"harbour", "CAFE night", "Caf\u00e9 au lait"});
        m_vm->setCurrentView({Kind::Videos, {}});
        QCOMPARE(m_vm->searchText(), QString());
        ANSWERED({"CAFE night"});
        m_vm->setCurrentView({Kind::Home, {}});
        QCOMPARE(m_vm->searchText(), QString("cafe"));
        ANSWERED({"harbour", "CAFE night", "Caf\u00e9 au lait"});
        QCOMPARE(changed.count(), 3);  // set, left with the view, back with it
        m_vm->setSearchText({});
        ANSWERED({"street", "harbour", "CAFE night", "Caf\u00e9 au lait"});  // names, descending
    }

    // Keys typed faster than the worker answers: whenever the grid takes an
    // answer, it is the one to the text typed last, whether the first key
    // waits for the index to be made or, the index made, for the matching.
    // Then a shorter text (a backspace) finds again what the longer one left
    // out, and a longer one narrows it.
    void typingQuicklyShowsOnlyTheLatestAnswer()
    {
        useSearchLibrary();
        ANSWERED({"harbour", "street", "CAFE night", "Caf\u00e9 au lait"});
        QList<bool> landedOwnText;
        QObject::connect(m_vm->filteredModel(), &QAbstractItemModel::modelReset, m_vm.get(), [&] {
            landedOwnText << (names(m_vm->filteredModel()->shown().toList()) == names(m_vm->filteredItems()));
        });
        for (const char *typed : {"c", "ca", "caf", "cafe", "cafe ", "cafe n"})
            m_vm->setSearchText(typed);
        ANSWERED({"CAFE night"});
        for (const char *typed : {"", "s", "st"})
            m_vm->setSearchText(typed);
        ANSWERED({"street"});
        QVERIFY(!landedOwnText.isEmpty());
        QVERIFY(!landedOwnText.contains(false));

        m_vm->setSearchText("caf");
        ANSWERED({"harbour", "CAFE night", "Caf\u00e9 au lait"});
        m_vm->setSearchText("cafet");  // the tag "cafeteria"
        ANSWERED({"harbour"});
    }

    // While a search is shown, what it compares follows the library: new
    // tags and new names are searched (the index is made again), and a
    // hidden flag leaves the view as without a search.
    void searchFollowsDeliveries()
    {
        useSearchLibrary();
        m_vm->setSearchText("cafe");
        ANSWERED({"harbour", "CAFE night", "Caf\u00e9 au lait"});
        await(m_db->bulkUpdateTags({"HARBOUR"}, TagAction::remove, {"cafeteria"}));
        QCoro::waitFor(m_vm->refreshTags());
        ANSWERED({"CAFE night", "Caf\u00e9 au lait"});
        await(m_db->connection().run([](SQLite::Database &db) {
            return db.exec("UPDATE media SET filename = 'Street caf\u00e9' WHERE id = 'STREET'");
        }));
        QTRY_COMPARE(m_vm->filteredModel()->rowCount(), 3);
        ANSWERED({"Street caf\u00e9", "CAFE night", "Caf\u00e9 au lait"});
        await(m_db->updateMediaItem("CAFE NIGHT", true));
        QTRY_COMPARE(m_vm->filteredModel()->rowCount(), 2);
        ANSWERED({"Street caf\u00e9", "Caf\u00e9 au lait"});
        m_vm->setCurrentView({Kind::Hidden, {}});
        m_vm->setSearchText("night");
        ANSWERED({"CAFE night"});
    }

    void emptyTagListCountsAsUntagged()
    {
        m_vm->setCurrentView({Kind::Untagged, {}});
        await(m_db->bulkUpdateTags({"A"}, TagAction::remove, {"cat"}));
        // A tag change alone refreshes nothing: give any delivery time to come.
        m_db->connection().waitForIdle();
        QTest::qWait(100);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"e", "c"}));
        // The tags refresh after the next media delivery.
        await(m_db->updateMediaItem("E", true));
        QTRY_COMPARE(names(m_vm->filteredItems()), QStringList({"c", "a"}));
    }

    void sortRules()
    {
        // b and c share a date: ascending keeps their order in `items` (b, c
        // as delivered), descending is the exact reverse.
        const QStringList delivered = names(m_vm->items());
        QCOMPARE(delivered.indexOf("b") < delivered.indexOf("c"), true);
        m_vm->setSortDirection(SortDirection::Asc);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"a", "b", "c", "e"}));
        m_vm->setSortDirection(SortDirection::Desc);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"e", "c", "b", "a"}));
    }

    // Dates of another form than the scanner's (an old or edited database)
    // still order as their texts do.
    void datesOfAnotherFormOrderAsText()
    {
        QList<MediaItem> odd{makeItem("x1", "2025-03-07 14:05:09"), makeItem("x2", "2025-03-07T14:05:10Z"),
                             makeItem("x3", "2024"), makeItem("x4", "2025-03-07T14:05:08Z")};
        for (MediaItem &item : odd)
            item.setId(item.filename().toUpper());
        await(m_db->setMedia(odd));
        QTRY_COMPARE(m_vm->items().size(), 4);
        m_vm->setSortDirection(SortDirection::Asc);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"x3", "x1", "x4", "x2"}));
    }

    void nameOrderFollowsTheLocale()
    {
        QList<MediaItem> named;
        int day = 1;
        for (const char *name : {"Banana", "apple", "Apple", "cherry", "item10", "item9"}) {
            named << media(name, QStringLiteral("2025-01-0%1T00:00:00Z").arg(day));
            named.last().setId(QString::number(day++));
        }
        await(m_db->setMedia(named));
        QTRY_COMPARE(m_vm->items().size(), 6);
        m_vm->setSortField(SortField::Name);
        m_vm->setSortDirection(SortDirection::Asc);
        // Letters first, case only breaking ties; no numeric ordering.
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"apple", "Apple", "Banana", "cherry", "item10", "item9"}));
        m_vm->setSortDirection(SortDirection::Desc);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"item9", "item10", "cherry", "Banana", "Apple", "apple"}));
    }

    // The sort orders are kept across deliveries that leave their column
    // alone and made again when it changes; a new sort moves the grid's rows.
    // After every step the grid shows exactly the derived list.
    void gridFollowsSortsAndDeliveries()
    {
// The grid, once the delivery has come, and the derived list; the grid's rows
// are positions in the library's own list, never a copy of its items.
#define SHOWS(...)                                                                                 \
    QTRY_COMPARE(names(m_vm->filteredModel()->shown().toList()), QStringList(__VA_ARGS__));                 \
    QCOMPARE(names(m_vm->filteredItems()), QStringList(__VA_ARGS__));                              \
    QVERIFY(m_vm->shownItems().source.constData() == m_vm->items().constData())
        const auto write = [&](const char *sql) {
            await(m_db->connection().run([sql](SQLite::Database &db) { return db.exec(sql); }));
        };
        QSignalSpy layouts(m_vm->filteredModel(), &QAbstractItemModel::layoutChanged);
        QSignalSpy moves(m_vm->filteredModel(), &QAbstractItemModel::rowsMoved);
        SHOWS({"e", "c", "b", "a"});
        m_vm->setSortField(SortField::Name);
        SHOWS({"e", "c", "b", "a"});  // descending names
        m_vm->setSortDirection(SortDirection::Asc);
        SHOWS({"a", "b", "c", "e"});
        QVERIFY(layouts.size() + moves.size() > 0);

        write("UPDATE media SET hidden = 1 WHERE id = 'B'");  // flags only
        SHOWS({"a", "c", "e"});
        write("UPDATE media SET filename = 'z' WHERE id = 'A'");  // a name
        SHOWS({"c", "e", "z"});
        m_vm->setSortField(SortField::Date);
        SHOWS({"z", "c", "e"});
        write("UPDATE media SET fileDate = '2025-02-01T00:00:00Z' WHERE id = 'C'");  // a date
        SHOWS({"z", "e", "c"});
        m_vm->setCurrentView({Kind::Hidden, {}});
        SHOWS({"b", "d"});
        m_vm->setSortDirection(SortDirection::Desc);
        SHOWS({"d", "b"});
    }
#undef SHOWS

    void nameSortOfManyItems()
    {
        // Many names in the user's collation, the order made at once (the
        // worker's has not come yet).
        QList<MediaItem> many;
        for (int i = 0; i < 3000; ++i) {
            many << media(QStringLiteral("%1 name %2").arg(i % 2 ? "Zeta" : "alpha").arg((i * 7919) % 3000),
                          "2025-01-01T00:00:00Z");
            many.last().setId(QString::number(i));
        }
        await(m_db->setMedia(many));
        QTRY_COMPARE(m_vm->items().size(), 3000);
        m_vm->setSortField(SortField::Name);
        m_vm->setSortDirection(SortDirection::Asc);
        const QList<MediaItem> sorted = m_vm->filteredItems();
        QCOMPARE(sorted.size(), 3000);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        for (qsizetype i = 1; i < sorted.size(); ++i)
            QVERIFY(collator.compare(sorted[i - 1].filename(), sorted[i].filename()) <= 0);
    }

    void selectionSideEffects()
    {
        QSignalSpy viewChanged(m_vm.get(), &LibraryViewModel::currentViewChanged);
        QSignalSpy selectionChanged(m_vm.get(), &LibraryViewModel::selectedIdsChanged);
        m_vm->setSelectionMode(true);
        for (const char *id : {"A", "B", "C"})
            m_vm->toggleSelection(id);
        QCOMPARE(m_vm->selectedIds().size(), 3);

        m_vm->setCurrentView({Kind::Home, {}});  // same view: nothing happens
        QCOMPARE(viewChanged.size(), 0);
        QCOMPARE(m_vm->selectedIds().size(), 3);

        m_vm->toggleSelection("B");
        m_vm->toggleSelection("B");
        QCOMPARE(m_vm->selectedIds().size(), 3);
        QVERIFY(m_vm->filteredModel()->data(m_vm->filteredModel()->index(2), MediaListModel::SelectedRole).toBool());

        m_vm->setCurrentView({Kind::Videos, {}});
        QVERIFY(m_vm->selectedIds().isEmpty());
        QVERIFY(!m_vm->selectionMode());

        m_vm->setSelectionMode(true);
        m_vm->toggleSelection("B");
        m_vm->setSelectionMode(true);  // turning it on keeps the selection
        QCOMPARE(m_vm->selectedIds().size(), 1);
        m_vm->setSelectionMode(false);
        QVERIFY(m_vm->selectedIds().isEmpty());

        selectionChanged.clear();
        m_vm->setSelectedIds({});
        QCOMPARE(selectionChanged.size(), 0);  // equal value: no notification
    }

    void tagPreviews()
    {
        await(m_db->bulkUpdateTags({"A", "B", "C", "D", "E"}, TagAction::add, {"all"}));
        // Tags refresh after a media delivery: hide a and show it again.
        await(m_db->updateMediaItem("A", true));
        await(m_db->updateMediaItem("A", false));
        QTRY_COMPARE(m_vm->itemTags().of("E"), QStringList({"all"}));
        QTRY_VERIFY(!m_vm->items().last().hidden);
        // The first ask starts the previews on a worker; they come announced.
        QSignalSpy ready(m_vm.get(), &LibraryViewModel::previewsChanged);
        (void)m_vm->items("all", 10);
        QTRY_COMPARE(ready.size(), 1);
        const QList<MediaItem> ten = m_vm->items("all", 10);
        QCOMPARE(ten.size(), 4);  // d is hidden
        QCOMPARE(ten.first().filename(), QStringLiteral("e"));
        QVERIFY(std::is_sorted(ten.begin(), ten.end(), [](auto &x, auto &y) { return x.fileDate() > y.fileDate(); }));
        QCOMPARE(m_vm->items("all", 1).size(), 1);
        QCOMPARE(names(m_vm->items("cat", 10)), QStringList({"a"}));  // d carries it too, but is hidden
        QCOMPARE(m_vm->items("nothing", 10).size(), 0);
        // Past the kept previews the answer is walked afresh, and agrees.
        QCOMPARE(names(m_vm->items("all", 50)), names(ten));

        // The kept previews follow the next delivery.
        await(m_db->updateMediaItem("E", true));
        QTRY_COMPARE(m_vm->items("all", 10).size(), 3);
        QVERIFY(ready.size() > 1);
        await(m_db->bulkUpdateTags({"B"}, TagAction::add, {"cat"}));
        QCoro::waitFor(m_vm->refreshTags());
        QTRY_COMPARE(names(m_vm->items("cat", 10)), QStringList({"b", "a"}));
    }

    void hidingGoesThroughTheDatabase()
    {
        const MediaItem e = m_vm->items().first();
        QCOMPARE(e.filename(), QStringLiteral("e"));
        m_vm->toggleHidden(e);
        QVERIFY(!m_vm->items().first().hidden);  // not changed locally
        QTRY_VERIFY(m_vm->items().first().hidden);
        QCOMPARE(names(m_vm->filteredItems()), QStringList({"c", "b", "a"}));
    }

    void lookupByIdFollowsDeliveries()
    {
        QCOMPARE(m_vm->item("C")->filename(), QStringLiteral("c"));
        QCOMPARE(m_vm->item("D")->filename(), QStringLiteral("d"));  // hidden: not in the grid
        QVERIFY(!m_vm->item("F") && !m_vm->item("c"));
        // Two newer items move the others down; two removed move the rest up;
        // as many items as before: each id still finds its own item.
        await(m_db->setMedia({media("a", "2025-01-01T00:00:00Z"), media("c", "2025-01-02T00:00:00Z"),
                              media("e", "2025-01-05T00:00:00Z"), media("f", "2025-01-06T00:00:00Z"),
                              media("g", "2025-01-07T00:00:00Z")}));
        QTRY_VERIFY(m_vm->item("F"));
        QCOMPARE(m_vm->items().size(), 5);
        for (const QString id : {"A", "C", "E", "F", "G"})
            QCOMPARE(m_vm->item(id)->id(), id);
        QVERIFY(!m_vm->item("B") && !m_vm->item("D"));
        m_vm->disconnect();
        QVERIFY(!m_vm->item("A"));
    }

    // The opening work is done once the tags are read and the name order is
    // made; a delivery with other names starts it again.
    void preparedOnceTagsAndNameOrderAreIn()
    {
        QTRY_VERIFY(m_vm->prepared());
        QVERIFY(m_vm->sortOrderReady(SortField::Name) && m_vm->itemTags().size() == 3);
        QList<std::pair<bool, bool>> seen;  // prepared, and the name order made for six items
        QObject::connect(m_vm.get(), &LibraryViewModel::preparedChanged, this, [&] {
            seen.append({m_vm->prepared(), m_vm->items().size() == 6 && m_vm->sortOrderReady(SortField::Name)});
        });
        QList<MediaItem> items = await(m_db->getAllMedia());
        items << media("f", "2025-01-06T00:00:00Z");
        await(m_db->setMedia(items));
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen, (QList<std::pair<bool, bool>>{{false, false}, {true, true}}));
        QCOMPARE(m_vm->itemTags().size(), 3);

        // A library without items is prepared once its (no) tags are read.
        LibraryViewModel empty;
        QTemporaryDir dir;
        empty.connect(*DatabaseService::open(dir.filePath(DatabaseService::fileName)));
        QVERIFY(!empty.prepared());
        QTRY_VERIFY(empty.prepared());
        QVERIFY(empty.items().isEmpty());
    }

    void disconnectAndReconnect()
    {
        m_vm->setCurrentView(ViewType::tag("cat"));
        m_vm->setSortField(SortField::Name);
        m_vm->setSelectionMode(true);
        m_vm->toggleSelection("A");
        m_vm->disconnect();
        QVERIFY(m_vm->items().isEmpty() && m_vm->itemTags().isEmpty() && m_vm->selectedIds().isEmpty());
        QCOMPARE(m_vm->currentView(), ViewType::tag("cat"));
        QCOMPARE(m_vm->sortField(), SortField::Name);
        QCOMPARE(m_vm->filteredModel()->rowCount(), 0);

        // Disconnected: writes do nothing, and the old library no longer delivers.
        QCoro::waitFor(m_vm->toggleHidden(media("a", "x")));
        QCoro::waitFor(m_vm->refreshTags());
        await(m_db->updateMediaItem("E", true));
        QTest::qWait(50);
        QVERIFY(m_vm->items().isEmpty());
        QCOMPARE(await(m_db->getAllMedia()).size(), 5);

        // Loading from connect() until the first delivery, an empty library's too.
        QSignalSpy loading(m_vm.get(), &LibraryViewModel::loadingChanged);
        QVERIFY(!m_vm->loading());
        m_vm->connect(m_db);
        QVERIFY(m_vm->loading() && m_vm->items().isEmpty());
        QTRY_COMPARE(names(m_vm->filteredItems()), QStringList({"a"}));  // the tag view stays selected
        QVERIFY(!m_vm->loading());
        QCOMPARE(loading.size(), 2);

        QTemporaryDir emptyFolder;
        m_vm->disconnect();
        m_vm->connect(*DatabaseService::open(emptyFolder.filePath(DatabaseService::fileName)));
        QVERIFY(m_vm->loading());
        QTRY_VERIFY(!m_vm->loading());
        QVERIFY(m_vm->items().isEmpty());
    }

private:
    // Names with accents and cases, a tag with an accent, a hidden item.
    void useSearchLibrary()
    {
        await(m_db->setMedia({media("Caf\u00e9 au lait", "2025-02-01T00:00:00Z"),
                              media("CAFE night", "2025-02-02T00:00:00Z", true),
                              media("street", "2025-02-03T00:00:00Z"),
                              media("cafe hidden", "2025-02-04T00:00:00Z", false, true),
                              media("harbour", "2025-02-05T00:00:00Z")}));
        await(m_db->bulkUpdateTags({"STREET"}, TagAction::add, {"Cr\u00e8me br\u00fbl\u00e9e"}));
        await(m_db->bulkUpdateTags({"HARBOUR"}, TagAction::add, {"cafeteria"}));
        await(m_db->bulkUpdateTags({"CAFE NIGHT"}, TagAction::add, {"dusk"}));
        QTRY_VERIFY(m_vm->items().size() == 5 && m_vm->items().first().filename() != "a"
                    && std::none_of(m_vm->items().cbegin(), m_vm->items().cend(),
                                    [](const MediaItem &m) { return m.filename() == "a"; }));
        m_vm->refreshTags();
        QTRY_COMPARE(m_vm->itemTags().of("HARBOUR"), QStringList{"cafeteria"});
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
    std::unique_ptr<LibraryViewModel> m_vm;
};

QTEST_GUILESS_MAIN(TestLibraryViewModel)
#include "tst_libraryviewmodel.moc"
