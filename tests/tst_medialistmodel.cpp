// The grid's list model: each new list arrives as removals, moves, insertions
// and changed rows matched by id (never a reset), checked by Qt's model
// tester, with the exact signals for the common single changes.

#include "gallery/medialistmodel.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <iterator>
#include <optional>

using namespace testsupport;

namespace {

// The number in the id equals the item's position here, so item 3 is "ID3", named "item3". The
// tests below rely on this when they write lists as plain numbers. Two calls give equal items in
// separate lists.
QList<MediaItem> pool(int n)
{
    QList<MediaItem> items;
    for (int i = 0; i < n; ++i) {
        MediaItem m = makeItem(QStringLiteral("item%1").arg(i));
        m.setId(QStringLiteral("ID%1").arg(i));
        items << m;
    }
    return items;
}

// Reads row by row through data() and IdRole, as a view would, so a comparison with the other
// overload covers rowCount() and data() and not just the list behind them.
QStringList ids(const MediaListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), MediaListModel::IdRole).toString();
    return out;
}

QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id();
    return out;
}

// One change to an item's contents: its image and video names before (no
// video: empty), the change, and the role that shows it with its text after.
struct ContentChange
{
    // Names the test row and is printed with a failure.
    const char *name;
    const char *image, *video;
    // A plain function pointer, so the lambdas in the table below cannot capture anything; each
    // changes the item it is handed.
    void (*change)(MediaItem &);
    int role;
    // Compared with the role's value turned to text, which is why a bool such as hidden is written
    // "true".
    const char *shown;
};

// The names are written for the item at position 3 of pool(), whose base name is "item3":
// "item3.png" begins with it and "other.png" does not, so both ways of holding a name are met.
// Another position would make every name a whole one.
const ContentChange contentChanges[] = {
    {"hidden", "item3.png", "item3.mp4", [](MediaItem &m) { m.hidden = true; }, MediaListModel::HiddenRole,
     "true"},
    {"image ending", "item3.png", "item3.mp4", [](MediaItem &m) { m.setImagePath(QStringLiteral("item3.jpg")); },
     MediaListModel::ImagePathRole, "item3.jpg"},
    {"image named otherwise", "item3.png", "item3.mp4",
     [](MediaItem &m) { m.setImagePath(QStringLiteral("other.png")); }, MediaListModel::ImagePathRole, "other.png"},
    {"whole image name changed", "other.png", "item3.mp4",
     [](MediaItem &m) { m.setImagePath(QStringLiteral("another.png")); }, MediaListModel::ImagePathRole,
     "another.png"},
    {"video added", "item3.png", "", [](MediaItem &m) { m.setVideoPath(QStringLiteral("item3.mp4")); },
     MediaListModel::VideoPathRole, "item3.mp4"},
    {"video ending", "item3.png", "item3.mp4", [](MediaItem &m) { m.setVideoPath(QStringLiteral("item3.mov")); },
     MediaListModel::VideoPathRole, "item3.mov"},
    {"extension", "item3.png", "item3.mp4", [](MediaItem &m) { m.setImageExtension(QStringLiteral("jpg")); },
     MediaListModel::ImageExtensionRole, "jpg"},
};

// Counts the model's signals from the moment it is constructed. Tests make it after the first fill
// unless that fill is itself to be counted, since an earlier spy would add one insertion to the
// result.
struct Signals
{
    explicit Signals(MediaListModel &model)
        : inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , moved(&model, &QAbstractItemModel::rowsMoved)
        , changed(&model, &QAbstractItemModel::dataChanged)
        , layout(&model, &QAbstractItemModel::layoutChanged)
        , reset(&model, &QAbstractItemModel::modelReset)
    {
    }
    void clear()
    {
        // A spy added to the struct must be listed here and in summary() too, or its old signals
        // carry over into the next check.
        for (QSignalSpy *s : {&inserted, &removed, &moved, &changed, &layout, &reset})
            s->clear();
    }
    // Counts signals, not rows: three rows inserted together read "ins 1". One string for all six
    // kinds means an unexpected extra signal fails a test as surely as a missing one.
    QString summary() const
    {
        return QStringLiteral("ins %1 rem %2 mov %3 chg %4 lay %5 rst %6")
            .arg(inserted.size())
            .arg(removed.size())
            .arg(moved.size())
            .arg(changed.size())
            .arg(layout.size())
            .arg(reset.size());
    }
    QSignalSpy inserted, removed, moved, changed, layout, reset;
};

} // namespace

// Each test builds its own model, so no state passes from one to the next. The usual course is to
// fill the model, attach the spies, make one change, then compare both the signals and the
// resulting rows. Functions ending in _data feed the test of the same name, once per row.
class TestMediaListModel : public QObject
{
    Q_OBJECT

private slots:
    void singleChanges_data()
    {
        // The numbers are positions in pool(10), so they must lie in 0 to 9, and none may repeat
        // within a list because rows are matched by id.
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first fill") << QList<int>{} << QList<int>{0, 1, 2} << "ins 1 rem 0 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("insert in the middle") << QList<int>{0, 1, 2} << QList<int>{0, 9, 1, 2}
                                              << "ins 1 rem 0 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("insert at the end") << QList<int>{0, 1, 2} << QList<int>{0, 1, 2, 9}
                                           << "ins 1 rem 0 mov 0 chg 0 lay 0 rst 0";
        // 8 and 9 arrive side by side and so come as one insertion of two rows.
        QTest::newRow("insert at the start") << QList<int>{0, 1, 2} << QList<int>{8, 9, 0, 1, 2}
                                             << "ins 1 rem 0 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("remove one") << QList<int>{0, 1, 2} << QList<int>{0, 2} << "ins 0 rem 1 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("remove the first") << QList<int>{0, 1, 2} << QList<int>{1, 2}
                                          << "ins 0 rem 1 mov 0 chg 0 lay 0 rst 0";
        // Item 9 does not count as a change of row 1, as its id differs: item 1 is removed and 9
        // inserted.
        QTest::newRow("replace one") << QList<int>{0, 1, 2} << QList<int>{0, 9, 2}
                                     << "ins 1 rem 1 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("remove a run") << QList<int>{0, 1, 2, 3, 4} << QList<int>{0, 4}
                                      << "ins 0 rem 1 mov 0 chg 0 lay 0 rst 0";
        // Moving item 0 past the others takes one signal; moving 1, 2 and 3 forward one at a time
        // would give three.
        QTest::newRow("move first to last") << QList<int>{0, 1, 2, 3} << QList<int>{1, 2, 3, 0}
                                            << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        QTest::newRow("move last to first") << QList<int>{0, 1, 2, 3} << QList<int>{3, 0, 1, 2}
                                            << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        QTest::newRow("swap neighbours") << QList<int>{0, 1, 2, 3} << QList<int>{0, 2, 1, 3}
                                         << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        // Items 3, 4 and 5 go before 1 and 2 as a block. Moving the block 1, 2 behind them gives
        // the same list, and either way it is one move.
        QTest::newRow("move a run back") << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 3, 4, 5, 1, 2}
                                         << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        QTest::newRow("move a run forward") << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 4, 5, 1, 2, 3}
                                            << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        // Items 0, 2, 3 and 5 keep their order while 4 and 1 change sides around 2 and 3. No
        // single block move does that, so two are expected.
        QTest::newRow("swap far apart") << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{0, 4, 2, 3, 1, 5}
                                        << "ins 0 rem 0 mov 2 chg 0 lay 0 rst 0";
        QTest::newRow("same list") << QList<int>{0, 1, 2} << QList<int>{0, 1, 2} << "ins 0 rem 0 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("empty again") << QList<int>{0, 1, 2} << QList<int>{} << "ins 0 rem 1 mov 0 chg 0 lay 0 rst 0";
    }

    void singleChanges()
    {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QString, expected);
        const QList<MediaItem> all = pool(10);
        // Turns the numbers of a data row into a list of its own, separate from the one in `all`.
        const auto pick = [&](const QList<int> &indexes) {
            QList<MediaItem> out;
            for (int i : indexes)
                out << all[i];
            return out;
        };
        MediaListModel model;
        // Attached before the first fill, so that fill is checked as well. In this mode a broken
        // model rule is reported as a failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(ItemsAt::whole(pick(before)));
        Signals spy(model);
        // Whoever reads the rows while the change is announced (the grid's
        // rows do) finds each one whole, whichever list it comes from yet.
        int reads = 0;
        // A failing QCOMPARE in here returns from the lambda only; the test is marked failed but
        // goes on. The rowCount() is asked anew at each step, as it differs between signals.
        const auto readAll = [&] {
            for (int i = 0; i < model.rowCount(); ++i) {
                QCOMPARE(model.shown()[i].id(), model.data(model.index(i), MediaListModel::IdRole).toString());
                ++reads;
            }
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this, readAll);
        connect(&model, &QAbstractItemModel::rowsRemoved, this, readAll);
        connect(&model, &QAbstractItemModel::rowsMoved, this, readAll);
        connect(&model, &QAbstractItemModel::dataChanged, this, readAll);
        // Picked by position from one list, as the gallery picks its view's items.
        std::vector<qsizetype> positions(after.cbegin(), after.cend());
        // The model was filled from pick(before) and now gets another source list with positions
        // into it: for "insert in the middle" these are 0, 9, 1, 2. Matching therefore has to go
        // by id, since the same item sits at different places in the two lists.
        model.apply(ItemsAt{all, positions, {}});
        QCOMPARE(spy.summary(), expected);
        QCOMPARE(ids(model), ids(pick(after)));
        // QList shares its data until one holder writes to it, so equal data pointers prove that
        // no items were duplicated.
        QVERIFY(model.shown().source.constData() == all.constData());  // shared, not copied
        // Guards against the reads above never having run. Two cases may have none: an empty
        // result has no rows to read, and an unchanged list sends no signal.
        QVERIFY(reads > 0 || model.rowCount() == 0 || before == after);
    }

    // Each kind of change to one item's contents shows as that row changed,
    // whichever way the item holds its file names (after its base name, or
    // whole when they do not begin with it).
    void changedRowIsUpdatedInPlace_data()
    {
        // The column holds only an index into contentChanges. The loop takes its end from the
        // array, so a new entry there becomes a test row by itself.
        QTest::addColumn<int>("change");
        for (int i = 0; i < int(std::size(contentChanges)); ++i)
            QTest::newRow(contentChanges[i].name) << i;
    }

    void changedRowIsUpdatedInPlace()
    {
        QFETCH(int, change);
        const ContentChange &c = contentChanges[change];
        QList<MediaItem> items = pool(5);
        items[3].setImagePath(QString::fromUtf8(c.image));
        // An empty text in the table stands for no video at all, so it becomes nullopt and not an
        // empty path.
        items[3].setVideoPath(*c.video ? std::optional(QString::fromUtf8(c.video)) : std::nullopt);
        MediaListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(ItemsAt::whole(items));
        Signals spy(model);
        // Writing through items[3] detaches this list from any copy that still shares its data, so
        // the model keeps the old contents to compare the new ones with.
        c.change(items[3]);
        model.apply(ItemsAt::whole(items));
        QCOMPARE(spy.summary(), QStringLiteral("ins 0 rem 0 mov 0 chg 1 lay 0 rst 0"));
        // The first argument of dataChanged is the top left index, which must be the row of the
        // edited item.
        QCOMPARE(spy.changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(model.data(model.index(3), c.role).toString(), QString::fromUtf8(c.shown));
    }

    // A first list, and the same list delivered again, change no row.
    void sameListChangesNoRow()
    {
        const QList<MediaItem> items = pool(5);
        MediaListModel model;
        // Attached before the fill here, because the first fill's own signals are checked too: one
        // insertion for all five rows, and no row reported as changed.
        Signals spy(model);
        model.apply(ItemsAt::whole(items));
        QCOMPARE(spy.summary(), QStringLiteral("ins 1 rem 0 mov 0 chg 0 lay 0 rst 0"));
        // Without this the first fill's insertion would still be counted in the second summary.
        spy.clear();
        model.apply(ItemsAt::whole(pool(5)));  // equal items, other copies
        QCOMPARE(spy.summary(), QStringLiteral("ins 0 rem 0 mov 0 chg 0 lay 0 rst 0"));
    }

    void selectionShowsThroughItsRole()
    {
        MediaListModel model;
        model.apply(ItemsAt::whole(pool(4)));
        Signals spy(model);
        model.setSelectedIds({"ID1", "ID3"});
        // Rows 1 and 3 are not neighbours, so each is announced on its own.
        QCOMPARE(spy.changed.size(), 2);
        QCOMPARE(model.data(model.index(1), MediaListModel::SelectedRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), MediaListModel::SelectedRole).toBool(), false);
        spy.clear();
        // The new set replaces the old one. ID3 is in both and keeps its state, so its row must
        // stay silent.
        model.setSelectedIds({"ID3"});
        QCOMPARE(spy.changed.size(), 1);  // only ID1 flipped
    }

    void persistentIndexesFollowALargeReorder()
    {
        // A switch to name order reorders everything in one layout change;
        // what the view holds on to (the current item, visible delegates)
        // must still point at the same items afterwards.
        QList<MediaItem> items = pool(300);
        MediaListModel model;
        model.apply(ItemsAt::whole(items));
        QList<QPersistentModelIndex> held;
        for (int row : {0, 1, 17, 150, 298, 299})
            held << QPersistentModelIndex(model.index(row));
        // Must stay in step with the rows held above: entry i is the id at the i-th held row
        // before the reorder.
        const QStringList heldIds{"ID0", "ID1", "ID17", "ID150", "ID298", "ID299"};

        Signals spy(model);
        std::reverse(items.begin(), items.end());
        // Makes the order more than a plain reversal. Position 10 holds ID289 after the reversal
        // and goes to 200, and positions 11 to 200 step back by one: ID150 lands at 149 and then
        // 148, while ID17 stays at 282.
        items.move(10, 200);
        model.apply(ItemsAt::whole(items));
        QCOMPARE(spy.layout.size(), 1);
        QCOMPARE(ids(model), ids(items));
        for (int i = 0; i < held.size(); ++i) {
            QVERIFY(held[i].isValid());
            QCOMPARE(held[i].data(MediaListModel::IdRole).toString(), heldIds[i]);
            // Ids are unique, so indexOf gives the one row the held index must have followed its
            // item to.
            QCOMPARE(ids(items).indexOf(heldIds[i]), held[i].row());
        }
    }

    void reorderByPositions_data()
    {
        QTest::addColumn<int>("size");
        // Each list must name every row from 0 to size - 1 exactly once. In {3, 0, 1, 2} new row 0
        // is old row 3, and the other three move down by one.
        QTest::addColumn<QList<int>>("oldRows");  // row i of the new order is old row oldRows[i]
        QTest::addColumn<QString>("expected");
        QTest::newRow("same order") << 4 << QList<int>{0, 1, 2, 3} << "ins 0 rem 0 mov 0 chg 0 lay 0 rst 0";
        QTest::newRow("last to first") << 4 << QList<int>{3, 0, 1, 2} << "ins 0 rem 0 mov 1 chg 0 lay 0 rst 0";
        QTest::newRow("swap far apart") << 6 << QList<int>{0, 4, 2, 3, 1, 5} << "ins 0 rem 0 mov 2 chg 0 lay 0 rst 0";
        QList<int> reversed;
        for (int i = 299; i >= 0; --i)
            reversed << i;
        // With 300 rows reversed, new row i is old row 299 - i. One layout change is expected,
        // where the small reorders above come as separate moves.
        QTest::newRow("a new sort") << 300 << reversed << "ins 0 rem 0 mov 0 chg 0 lay 1 rst 0";
    }

    void reorderByPositions()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, oldRows);
        QFETCH(QString, expected);
        const QList<MediaItem> before = pool(size);
        MediaListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.apply(ItemsAt::whole(before));
        // Row 1 is ID1 at first. The index has to follow it, to row 2 in "last to first", row 4 in
        // "swap far apart" and row 298 in the reversed list.
        const QPersistentModelIndex held(model.index(1));
        Signals spy(model);
        // Only positions are handed over, no new list: the model has to rearrange the rows it
        // already has.
        model.reorder(std::vector<int>(oldRows.cbegin(), oldRows.cend()));
        QCOMPARE(spy.summary(), expected);
        QList<MediaItem> after;
        for (int row : oldRows)
            after << before[row];
        // Compares whole items, so a row that kept its id but lost other contents would fail as
        // well.
        QVERIFY(model.shown().toList() == after);
        QCOMPARE(held.data(MediaListModel::IdRole).toString(), QStringLiteral("ID1"));
    }

    // A search over a large list keeps every other row: rather than
    // thousands of removals, each moving the rows after it, one reset.
    void manyScatteredChangesOfALargeListReset()
    {
        // Dropping every second item leaves 10000 gaps of one row each, with no neighbours to join
        // into a longer run. Going back needs as many single insertions, hence a second reset.
        const QList<MediaItem> all = pool(20000);
        MediaListModel model;
        model.apply(ItemsAt::whole(all));
        Signals spy(model);
        QList<MediaItem> every2nd;
        for (int i = 0; i < all.size(); i += 2)
            every2nd << all[i];
        model.apply(ItemsAt::whole(every2nd));
        QCOMPARE(spy.reset.size(), 1);
        QVERIFY(spy.removed.isEmpty());
        QVERIFY(model.shown().toList() == every2nd);
        model.apply(ItemsAt::whole(all));  // and back
        QCOMPARE(spy.reset.size(), 2);
        QVERIFY(model.shown().toList() == all);

        // A large list the model alone holds is let go on a worker; the new
        // rows are whole.
        model.resetTo(ItemsAt::whole(pool(20000)));
        // The list replaced here came from a temporary, so the model was its last holder, which is
        // the case where the release goes to a worker.
        model.resetTo(ItemsAt::whole(pool(3)));
        // Lets the tasks on the global thread pool end before the rows are compared.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(ids(model), ids(pool(3)));
    }

    void randomListsNeverReset()
    {
        // Random removals, insertions, reorderings and changes, small and large.
        const QList<MediaItem> all = pool(300);
        MediaListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Signals spy(model);
        // A fixed seed gives the same lists on each run, so a failing round can be repeated.
        QRandomGenerator random(42);
        for (int round = 0; round < 200; ++round) {
            // Each round starts again from the pool's order and keeps about 60 in 100 items,
            // around 180 of 300. The model still has the last round's shuffled rows, so a round
            // undoes that shuffle as well as making its own.
            QList<MediaItem> next;
            for (const MediaItem &m : all)
                if (random.bounded(100) < 60)
                    next << m;
            // The upper bound is exclusive: every third round gets 0 to 2 swaps, the others 0 to
            // 399.
            const int shuffles = round % 3 == 0 ? int(random.bounded(3)) : int(random.bounded(400));
            // The size check keeps bounded() from being asked for a position in an empty list. The
            // two positions may be drawn in either order, which makes no difference to a swap.
            for (int s = 0; s < shuffles && next.size() > 1; ++s)
                next.swapItemsAt(random.bounded(next.size()), random.bounded(next.size()));
            // Flips copies, as `all` is never altered. A flag changed in one round is therefore
            // back in the next unless it is drawn again, so changes run in both directions.
            for (MediaItem &m : next)
                if (random.bounded(100) < 5)
                    m.hidden = !m.hidden;
            model.apply(ItemsAt::whole(next));
            // The ids come first because a mismatch in order is reported with its values; the
            // comparison of whole items then catches a stale hidden flag.
            QCOMPARE(ids(model), ids(next));
            QVERIFY(model.shown().toList() == next);
        }
        // Counted over all 200 rounds, as the spies are not cleared in between. The two checks
        // after it make sure the random lists really led to both kinds of reordering.
        QCOMPARE(spy.reset.size(), 0);
        QVERIFY(spy.layout.size() > 0);  // big reorderings come as layout changes
        QVERIFY(spy.moved.size() > 0);
    }
};

// Provides main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestMediaListModel)
#include "tst_medialistmodel.moc"
