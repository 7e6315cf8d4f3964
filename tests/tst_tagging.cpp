// The tag list, recent tags, the tag grid's filter and sort, the tag editor
// and the quick tag bar, over a real database.

#include "gallery/libraryviewmodel.h"
#include "gallery/tageditor.h"
#include "gallery/taggridmodel.h"
#include "gallery/tagsviewmodel.h"
#include "library/librarymanager.h"
#include "store/databaseservice.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Exercises the tag view models, grid, editor and quick bar against a real database that starts
// afresh for each test with the items A, B and C. Tests write tags either through m_tags or
// straight through m_db. The change then reaches the view models through the event loop, so a
// retrying compare has to come before plain checks on what they show. RecentTags works apart from
// the database: it keeps a list in memory and saves it to QSettings. The editor and the quick bar
// are handed the gallery, the tag list and the recent tags, and combine all three.
QStringList names(const QList<TagInfo> &tags)
{
    QStringList out;
    for (const TagInfo &t : tags)
        out << t.name;
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each test, and around each data row as well, so
// recentTagOrder gets a new database and empty settings five times over.
class TestTagging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A QSettings built without arguments picks its store from these two names. That keeps the
        // clear() in init to the tests' own settings.
        QCoreApplication::setOrganizationName("LumivaneTest");
        QCoreApplication::setApplicationName("LumivaneTest");
        // Sorting by name follows the default locale, so it is pinned here and the expected orders
        // do not depend on the machine. A test that changes it has to put it back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        // Recent tags outlive a test in the settings; a list saved by one test would otherwise
        // still be there for the next.
        QSettings().clear();
        m_tmp = std::make_unique<QTemporaryDir>();
        m_db = *DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
        QList<MediaItem> items;
        for (const char *id : {"A", "B", "C"}) {
            // The name is lower case and the id is then overwritten with the capital letter, so
            // tests can name items by a fixed id: item "a" has the id "A".
            items << makeItem(QString(id).toLower());
            items.last().setId(id);
        }
        await(m_db->setMedia(items));
        m_gallery = std::make_unique<LibraryViewModel>();
        m_tags = std::make_unique<TagsViewModel>();
        m_recent = std::make_unique<RecentTags>();
        m_gallery->connect(m_db);
        m_tags->connect(m_db);
        // The items arrive some time after connect. Waiting for all three here lets the tests
        // select and tag items without waiting themselves.
        QTRY_COMPARE(m_gallery->items().size(), 3);
    }

    void cleanup()
    {
        // The view models go before the database they were connected to. The directory is not
        // touched here: it stays until the next init replaces it, so it outlives this reference to
        // the database.
        m_gallery.reset();
        m_tags.reset();
        m_recent.reset();
        m_db.reset();
    }

    void tagsViewModelFollowsTheTable()
    {
        // "Beach" comes back as "beach", since names are normalised on the way in. Both tags have
        // a count of 2, and the tie goes by name.
        QCoro::waitFor(m_tags->addTags({"A", "B"}, {"Beach", "sun"}));
        QTRY_COMPARE(names(m_tags->tags()), QStringList({"beach", "sun"}));
        QCOMPARE(m_tags->tags().first().count, 2);
        m_tags->disconnect();
        QVERIFY(m_tags->tags().isEmpty());
        QCoro::waitFor(m_tags->addTags({"A"}, {"ignored"}));  // disconnected: nothing
        // Asked of the database itself, as the view model is now empty: still beach and sun, so
        // the add after disconnect wrote no third tag.
        QCOMPARE(await(m_db->getAllTags()).size(), 2);
    }

    void recentTagOrder_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("applied");
        QTest::addColumn<QStringList>("after");
        // Applied tags keep their own order and move ahead of the rest: with a, b, c stored,
        // applying c and x gives c, x, then a and b. The old place of c is dropped, so it does not
        // appear twice.
        QTest::newRow("applied go first") << QStringList{"a", "b", "c"} << QStringList{"c", "x"}
                                          << QStringList{"c", "x", "a", "b"};
        // The cap of ten cuts from the end after the applied tags are put in front: of thirteen
        // candidates, 11, 12 and "old" fall away.
        QTest::newRow("twelve new keep ten")
            << QStringList{"old"} << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("duplicates in applied") << QStringList{"a"} << QStringList{"b", "b"} << QStringList{"b", "a"};
        QTest::newRow("nothing applied") << QStringList{"a", "b"} << QStringList{} << QStringList{"a", "b"};
        // Recent tags are compared as they stand, without folding case, so "Sun" is not taken for
        // a duplicate of "sun" and both remain.
        QTest::newRow("exact comparison") << QStringList{"Sun"} << QStringList{"sun"} << QStringList{"sun", "Sun"};
    }

    void recentTagOrder()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, applied);
        QFETCH(QStringList, after);
        // The id must be set before save, which builds the settings key from it: "L1" leads to
        // "recentTags.L1".
        m_recent->setLibraryId("L1");
        m_recent->setTags(before);
        m_recent->save(applied);
        QCOMPARE(m_recent->tags(), after);
        QCOMPARE(QSettings().value("recentTags.L1").toStringList(), after);
    }

    void recentTagsPerLibrary()
    {
        m_recent->setLibraryId("L1");
        m_recent->save({"one"});
        m_recent->setLibraryId("L2");
        // A change of id does not reload the list, so the tags stored for the new library are
        // loaded by hand. Without this, "one" would still be in memory and be saved under L2 too.
        m_recent->setTags(RecentTags::stored("L2"));
        QVERIFY(m_recent->tags().isEmpty());
        m_recent->save({"two"});
        QCOMPARE(RecentTags::stored("L1"), QStringList({"one"}));
        QCOMPARE(RecentTags::stored("L2"), QStringList({"two"}));
        // An empty id saves under the plain key "recentTags". No setTags follows this time, so
        // "two" is still in memory and ends up behind "none".
        m_recent->setLibraryId({});
        m_recent->save({"none"});
        QCOMPARE(QSettings().value("recentTags").toStringList(), QStringList({"none", "two"}));
    }

    void tagGrid_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("expected");
        // Locale order ignores case at first and puts lower case first on a tie. By code points,
        // "Banana" and "Summer" would come before "apple".
        QTest::newRow("all by name, locale order") << "" << int(TagSortField::Name)
                                                   << QStringList{"apple", "Banana", "sum", "summer", "Summer"};
        // Blank text trims to an empty query, which filters nothing. Dates run newest first;
        // "summer" and "sum" share one and keep their input order, where sorting by name would put
        // "sum" first.
        QTest::newRow("whitespace only") << " \t " << int(TagSortField::Date)
                                         << QStringList{"summer", "sum", "apple", "Summer", "Banana"};
        // Only the query is lower-cased, not the tag names: "  Sum " becomes "sum", which finds
        // "sum" and "summer" but not "Summer".
        QTest::newRow("trimmed, lower-cased query") << "  Sum " << int(TagSortField::Name)
                                                    << QStringList{"sum", "summer"};
        // The search trims no-break spaces and line breaks as well. normalizeTag differs here: it
        // leaves line breaks in place.
        QTest::newRow("trimmed as the tag editor trims") << "\n\u00a0sum\r\n" << int(TagSortField::Name)
                                                         << QStringList{"sum", "summer"};
    }

    void tagGrid()
    {
        QFETCH(QString, search);
        QFETCH(int, sort);
        QFETCH(QStringList, expected);
        // In database order (count descending); "summer" and "sum" share a date.
        const QList<TagInfo> tags{{"Summer", 9, "2025-01-01T00:00:00Z"}, {"summer", 5, "2025-03-01T00:00:00Z"},
                                  {"sum", 4, "2025-03-01T00:00:00Z"}, {"apple", 2, "2025-02-01T00:00:00Z"},
                                  {"Banana", 1, "2024-01-01T00:00:00Z"}};
        QCOMPARE(names(TagGrid::filteredAndSorted(tags, search, TagSortField(sort))), expected);
    }

    // The tags screen's list over the live view models: search, order, the
    // count text and the covers; a refresh with the same tags keeps the rows.
    void tagGridModel()
    {
        QCoro::waitFor(m_tags->addTags({"A"}, {"sea"}));
        QCoro::waitFor(m_tags->addTags({"A", "B"}, {"beach"}));
        // The gallery is asked to refresh and awaited, so that it knows both tags before the grid
        // model takes covers and previews from it.
        QCoro::waitFor(m_gallery->refreshTags());
        TagGridModel model;
        // The tester watches the model's signals and indexes through every change below and
        // reports a broken rule as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Set up before the model gets its sources, so no early dataChanged is missed.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setTags(m_tags.get());
        model.setGallery(m_gallery.get());
        const auto column = [&](TagGridModel::Role role) {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.data(model.index(r), role).toString();
            return out;
        };
        QTRY_COMPARE(column(TagGridModel::NameRole), QStringList({"beach", "sea"}));
        QCOMPARE(column(TagGridModel::CountTextRole), QStringList({"2 items", "1 item"}));
        // Covers and previews are made on a worker; the rows say when they come.
        QTRY_VERIFY(!m_gallery->items("beach", 1).isEmpty());
        // Argument 2 of dataChanged is the list of changed roles. A cover that arrives must be
        // announced under its own role, or a view would go on showing the row without it.
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant> &args) {
            return args.at(2).value<QList<int>>().contains(TagGridModel::CoverIdRole);
        }));
        // The cover is the first item the gallery lists for the tag. For beach that may be A or B,
        // so it is looked up; for sea it can only be A.
        QCOMPARE(column(TagGridModel::CoverIdRole), QStringList({m_gallery->items("beach", 1).first().id(), "A"}));
        QCOMPARE(model.data(model.index(0), TagGridModel::PreviewIdsRole).toStringList().size(), 2);
        // Only the row count is checked in date order: both tags may have been written within the
        // same second, which leaves their order open.
        model.setSortField(TagGrid::SortField::Date);
        QCOMPARE(model.rowCount(), 2);

        // The search text is set on the gallery, and the model follows it. "  SE " is trimmed and
        // lower-cased to "se", which is in "sea" but not in "beach".
        m_gallery->setTagsSearchText("  SE ");
        QCOMPARE(column(TagGridModel::NameRole), QStringList({"sea"}));
        // This count ignores the filter: one row is shown, yet the library has two tags.
        QCOMPARE(model.libraryTagCount(), 2);
        m_gallery->setTagsSearchText("nothing like it");
        QCOMPARE(model.rowCount(), 0);
        m_gallery->setTagsSearchText("");

        // One more carrier: the same tags, new counts, no reset. (In date
        // order the new carrier could reorder the tags when the clock has
        // passed a second since the others.)
        model.setSortField(TagGrid::SortField::Name);
        // Created after the search and sort changes, so that a reset caused by those is not
        // counted.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QCoro::waitFor(m_tags->addTags({"C"}, {"sea"}));
        // Joining both texts lets one retry wait for both rows. With sea last, the text reads "1
        // item2 items" until the new count arrives.
        QTRY_COMPARE(model.data(model.index(model.rowCount() - 1), TagGridModel::CountTextRole).toString()
                         + model.data(model.index(0), TagGridModel::CountTextRole).toString(),
                     QStringLiteral("2 items2 items"));
        QCOMPARE(reset.size(), 0);
    }

    void nameOrderUnderTheCLocale()
    {
        // Containers and minimal systems run with LANG=C.UTF-8, where Qt would
        // compare code points: "Banana" before "apple", "éclair" after "f".
        QLocale::setDefault(QLocale::c());
        const QList<TagInfo> tags{{"f", 1, ""}, {"éclair", 1, ""}, {"Banana", 1, ""}, {"apple", 1, ""}};
        const QStringList sorted = names(TagGrid::filteredAndSorted(tags, "", TagSortField::Name));
        // Restored before the compare, because a failing QCOMPARE returns at once and would leave
        // the C locale set for the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(sorted, QStringList({"apple", "Banana", "éclair", "f"}));
    }

    void editorDerivations()
    {
        // A {x, y}, B {y, z}, C none.
        await(m_db->bulkUpdateTags({"A"}, TagAction::add, {"x", "y"}));
        await(m_db->bulkUpdateTags({"B"}, TagAction::add, {"y", "z"}));
        // C gains and loses these two, so it ends with no tags although it once had some.
        await(m_db->bulkUpdateTags({"C"}, TagAction::add, {"sundown", "sunset"}));
        await(m_db->bulkUpdateTags({"C"}, TagAction::remove, {"sundown", "sunset"}));
        await(m_db->bulkUpdateTags({"A"}, TagAction::add, {"sunset"}));
        await(m_db->updateMediaItem("C", true));  // a media delivery refreshes itemTags
        QTRY_COMPARE(m_gallery->itemTags().of("A"), QStringList({"sunset", "x", "y"}));

        TagEditor two(m_gallery.get(), m_tags.get(), m_recent.get(), {"A", "B"});
        // Common is what all the items carry, partial is the rest of their union: {sunset, x, y}
        // and {y, z} share y and leave sunset, x and z.
        QCOMPARE(two.commonTags(), QStringList({"y"}));
        QCOMPARE(two.partialTags(), QStringList({"sunset", "x", "z"}));

        TagEditor one(m_gallery.get(), m_tags.get(), m_recent.get(), {"B"});
        QCOMPARE(one.commonTags(), QStringList({"y", "z"}));
        QVERIFY(one.partialTags().isEmpty());

        // The first item has no tags: nothing is common, the rest is partial.
        TagEditor untaggedFirst(m_gallery.get(), m_tags.get(), m_recent.get(), {"C", "A", "B"});
        QVERIFY(untaggedFirst.commonTags().isEmpty());
        QCOMPARE(untaggedFirst.partialTags(), QStringList({"sunset", "x", "y", "z"}));

        // Suggestions leave out what the items carry and what is queued.
        await(m_db->bulkUpdateTags({"C"}, TagAction::add, {"sundown", "sunny", "sunbeam"}));
        // Seven distinct tags: x, y, z, sunset, sundown, sunny and sunbeam. Suggestions come from
        // this list, so it has to be complete first.
        QTRY_COMPARE(m_tags->tags().size(), 7);
        two.setNewTagText("  SUN ");
        QVERIFY(two.isSearching());
        // "sunset" matches too but is left out, as A already carries it. The others have a count
        // of 1 each and so come by name.
        QCOMPARE(names(two.filteredSuggestions()), QStringList({"sunbeam", "sundown", "sunny"}));
        // Queueing a tag also empties the text field, which is why the search is typed again
        // below.
        two.queueAdd("sunny");
        QCOMPARE(two.newTagText(), QString());
        two.setNewTagText("sun");
        QCOMPARE(names(two.filteredSuggestions()), QStringList({"sunbeam", "sundown"}));

        // Recent tags already queued or carried are not offered.
        m_recent->setTags({"sunny", "y", "fresh", "x"});
        // "sunny" is queued, "y" is common to both items and "x" is on one of them; a tag carried
        // by only some of the items is held back too.
        QCOMPARE(two.availableRecentTags(), QStringList({"fresh"}));
    }

    void suggestionsAreCapped()
    {
        QStringList many;
        for (int i = 0; i < 15; ++i)
            many << QStringLiteral("tag%1").arg(i, 2, 10, QLatin1Char('0'));
        // Numbers are padded to two digits, tag00 to tag14, so that name order and number order
        // agree.
        await(m_db->bulkUpdateTags({"C"}, TagAction::add, many));
        await(m_db->bulkUpdateTags({"B"}, TagAction::add, {"tag14"}));  // most used comes first
        // value(0) gives an empty TagInfo while the list is still empty, so the retry can begin
        // before the first delivery.
        QTRY_COMPARE(m_tags->tags().value(0).name, QStringLiteral("tag14"));
        TagEditor editor(m_gallery.get(), m_tags.get(), m_recent.get(), {"A"});
        editor.setNewTagText("tag");
        const QList<TagInfo> offered = editor.filteredSuggestions();
        // Fifteen tags match and ten are offered. "tag14" is last by name, so finding it first
        // shows that the cut comes after the ordering by use.
        QCOMPARE(offered.size(), 10);
        QCOMPARE(offered.first().name, QStringLiteral("tag14"));
    }

    void editorQueueing()
    {
        TagEditor editor(m_gallery.get(), m_tags.get(), m_recent.get(), {"A"});
        QVERIFY(!editor.hasChanges());
        editor.setNewTagText("   ");
        editor.addNew();
        QVERIFY(editor.tagsToAdd().isEmpty());
        QCOMPARE(editor.newTagText(), QStringLiteral("   "));  // kept as typed

        editor.setNewTagText("  Sunset ");
        editor.addNew();
        QCOMPARE(editor.tagsToAdd(), QStringList({"sunset"}));
        QCOMPARE(editor.newTagText(), QString());
        // Already queued, so nothing changes; the queue holds a name once.
        editor.queueAdd("sunset");
        QCOMPARE(editor.tagsToAdd(), QStringList({"sunset"}));

        editor.toggleRemoval("beach");
        QVERIFY(editor.tagsToRemove().contains("beach"));
        editor.queueAdd("beach");  // queueing unmarks the removal
        QVERIFY(editor.tagsToRemove().isEmpty());
        // A second toggle takes the mark back, leaving no trace of the tag.
        editor.toggleRemoval("old");
        editor.toggleRemoval("old");
        QVERIFY(editor.tagsToRemove().isEmpty());
        editor.unqueueAdd("beach");
        QCOMPARE(editor.tagsToAdd(), QStringList({"sunset"}));
        QVERIFY(editor.hasChanges());
    }

    void applyAddsThenRemoves()
    {
        await(m_db->bulkUpdateTags({"A", "B"}, TagAction::add, {"old", "both"}));
        m_recent->setLibraryId("L");
        m_recent->setTags({"earlier"});
        TagEditor editor(m_gallery.get(), m_tags.get(), m_recent.get(), {"A", "B"});
        int dismissed = 0;
        connect(&editor, &TagEditor::dismissed, this, [&] { ++dismissed; });
        editor.queueAdd("new");
        editor.queueAdd("both");
        editor.toggleRemoval("old");
        // Queueing does not protect a tag from removal: it is now in both lists.
        editor.toggleRemoval("both");  // queued for both: removal wins, as it runs last
        editor.queueAdd("both");       // ...unless queued again after, which unmarks it
        // Marked once more while still queued. apply() therefore adds new and both, then removes
        // old and both, and each item is left with "new" alone.
        editor.toggleRemoval("both");
        QCoro::waitFor(editor.apply());
        QCOMPARE(dismissed, 1);
        QCOMPARE(await(m_db->getTagsForMedia("A")), QStringList({"new"}));
        QCOMPARE(await(m_db->getTagsForMedia("B")), QStringList({"new"}));
        // Recent tags take everything that was queued, even "both", which the same apply removed
        // again. Queue order is kept, ahead of what was there.
        QCOMPARE(m_recent->tags(), QStringList({"new", "both", "earlier"}));

        // Only removals: no add, recent tags untouched.
        TagEditor removing(m_gallery.get(), m_tags.get(), m_recent.get(), {"A"});
        removing.toggleRemoval("new");
        QCoro::waitFor(removing.apply());
        QVERIFY(await(m_db->getTagsForMedia("A")).isEmpty());
        QCOMPARE(m_recent->tags(), QStringList({"new", "both", "earlier"}));
    }

    void quickTagBar()
    {
        QTemporaryDir support;
        // The manager is declared before the bar that points to it, so it is destroyed after the
        // bar. Its directory is empty, so there are no libraries yet.
        LibraryManager libraries(support.path());
        QuickTagBar bar(m_gallery.get(), m_tags.get(), m_recent.get(), &libraries);
        m_recent->setTags({"beach", "a", "b", "c", "d", "e"});
        // Six recent tags, five buttons: "e" is not shown.
        QCOMPARE(bar.recentButtons(), QStringList({"beach", "a", "b", "c", "d"}));
        QVERIFY(!bar.shown());
        QVERIFY(!bar.canMove());

        m_gallery->setSelectionMode(true);
        for (const char *id : {"A", "B", "C"})
            m_gallery->toggleSelection(id);
        QVERIFY(bar.shown());
        QStringList manage = bar.manageIds();
        // Sorted because the order of the selected ids is not part of what is checked.
        manage.sort();
        QCOMPARE(manage, QStringList({"A", "B", "C"}));
        m_gallery->toggleSelection("B");
        QCOMPARE(bar.moveItems().size(), 2);

        // "beach" now stands last, so its move to the front can be seen after it is applied.
        m_recent->setTags({"a", "b", "beach"});
        m_gallery->toggleSelection("B");
        // Applying from the bar tags the whole selection, moves the tag to the front of the recent
        // ones, then clears the selection and leaves selection mode.
        QCoro::waitFor(bar.applyRecentTag("beach"));
        for (const char *id : {"A", "B", "C"})
            QCOMPARE(await(m_db->getTagsForMedia(id)), QStringList({"beach"}));
        QCOMPARE(m_recent->tags(), QStringList({"beach", "a", "b"}));
        QVERIFY(m_gallery->selectedIds().isEmpty());
        QVERIFY(!m_gallery->selectionMode());

        QVERIFY(libraries.addLibrary("one", m_tmp->path()));
        // With a single library there is nowhere to move items to. The selection is empty by now,
        // so the answer changes with the number of libraries alone.
        QVERIFY(!bar.canMove());
        QTemporaryDir other;
        QVERIFY(libraries.addLibrary("two", other.path()));
        QVERIFY(bar.canMove());
    }

private:
    // Members are destroyed in reverse order, so the directory, declared first, goes last, after
    // everything that uses the files in it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
    std::unique_ptr<LibraryViewModel> m_gallery;
    std::unique_ptr<TagsViewModel> m_tags;
    std::unique_ptr<RecentTags> m_recent;
};

QTEST_GUILESS_MAIN(TestTagging)
#include "tst_tagging.moc"
