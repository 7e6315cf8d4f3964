// The gallery grid's rows over the list model: tiles to a row by the column
// count, row heights from the tiles' aspect ratios, items found at their
// rows after every change, and list changes that never reset the rows.

#include "gallery/galleryrowmodel.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace testsupport;

namespace {

QList<MediaItem> pool(int n, int from = 0)
{
    QList<MediaItem> items;
    for (int i = from; i < from + n; ++i) {
        MediaItem m = makeItem(QStringLiteral("item%1").arg(i));
        m.setId(QStringLiteral("ID%1").arg(i));
        items << m;
    }
    return items;
}

QList<int> counts(const GalleryRowModel &rows)
{
    QList<int> out;
    for (int r = 0; r < rows.rowCount(); ++r)
        out << rows.data(rows.index(r), GalleryRowModel::CountRole).toInt();
    return out;
}

double factor(const GalleryRowModel &rows, int row)
{
    return rows.data(rows.index(row), GalleryRowModel::HeightFactorRole).toDouble();
}

} // namespace

class TestGalleryRows : public QObject
{
    Q_OBJECT

private slots:
    void rowsByColumns()
    {
        MediaListModel list;
        list.apply(ItemsAt::whole(pool(10)));
        GalleryRowModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setSource(&list);
        QCOMPARE(counts(rows), QList<int>({4, 4, 2}));
        const QVariantList tiles = rows.data(rows.index(2), GalleryRowModel::ItemsRole).toList();
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(tiles[0].toMap().value("id").toString(), QStringLiteral("ID8"));
        QCOMPARE(rows.data(rows.index(2), GalleryRowModel::FirstIndexRole).toInt(), 8);

        rows.setColumns(6);
        QCOMPARE(counts(rows), QList<int>({6, 4}));
        rows.setColumns(1);
        QCOMPARE(rows.rowCount(), 10);
        QCOMPARE(rows.rowOf(7), 7);
        QCOMPARE(rows.rowOfItem("ID7"), 7);
        rows.setColumns(4);
        QCOMPARE(rows.rowOfItem("ID7"), 1);
        QCOMPARE(rows.rowOfItem("nothing"), -1);
    }

    // A list taken whole may bring a short key per row: items are found by
    // it, ids whose keys agree told apart by the whole id, and after the
    // next change (the keys gone) found as before.
    void itemsAreFoundByTheirKeysAfterAReset()
    {
        QList<MediaItem> items = pool(6);
        for (int i = 0; i < items.size(); ++i)
            items[i].setId(QStringLiteral("shared-prefix-%1").arg(i));  // one key for all
        std::vector<quint32> keys;
        for (const MediaItem &m : items)
            keys.push_back(MediaListModel::idKey(m.packedId()));
        QCOMPARE(keys.front(), keys.back());
        MediaListModel list;
        GalleryRowModel rows;
        rows.setColumns(2);
        rows.setSource(&list);
        list.resetTo(ItemsAt::whole(items), keys);
        QCOMPARE(list.idKeys().size(), size_t(6));
        QCOMPARE(rows.rowOfItem("shared-prefix-5"), 2);
        QCOMPARE(rows.rowOfItem("shared-prefix-2"), 1);
        QCOMPARE(rows.rowOfItem("shared-prefix-9"), -1);

        list.resetTo(ItemsAt::whole(items), {1, 2});  // keys that do not fit the rows are left out
        QVERIFY(list.idKeys().empty());
        QCOMPARE(rows.rowOfItem("shared-prefix-5"), 2);
        list.resetTo(ItemsAt::whole(items), keys);
        list.apply(ItemsAt::whole(QList<MediaItem>{items[5], items[0]}));
        QVERIFY(list.idKeys().empty());
        QCOMPARE(rows.rowOfItem("shared-prefix-0"), 0);
        QCOMPARE(rows.rowOfItem("shared-prefix-2"), -1);

        // UUIDs whose first bytes agree, in either case.
        const QStringList uuids{"1f309d37-0000-4000-8000-000000000001", "1f309d37-0000-4000-8000-000000000002",
                                "1F309D37-0000-4000-8000-000000000002"};
        keys.clear();
        for (int i = 0; i < uuids.size(); ++i) {
            items[i].setId(uuids[i]);
            keys.push_back(MediaListModel::idKey(items[i].packedId()));
        }
        QCOMPARE(keys[0], keys[1]);
        list.resetTo(ItemsAt::whole(items.mid(0, 3)), keys);
        for (int i = 0; i < uuids.size(); ++i)
            QCOMPARE(rows.rowOfItem(uuids[i]), i / 2);
        QCOMPARE(rows.rowOfItem("1f309d37-0000-4000-8000-000000000003"), -1);
    }

    void heightsFollowTheTallestTile()
    {
        MediaListModel list;
        list.apply(ItemsAt::whole(pool(6)));
        GalleryRowModel rows;
        rows.setColumns(3);
        rows.setSource(&list);
        const double fallback = 1376.0 / 928.0;
        QCOMPARE(factor(rows, 0), fallback);

        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        rows.setAspectRatio("ID0", 2.0);  // a 1000 x 500 thumbnail
        QCOMPARE(rows.aspectRatio("ID0"), 2.0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);  // only its row
        QCOMPARE(factor(rows, 0), fallback);             // the others are still taller
        // The tile itself carries its ratio.
        QCOMPARE(rows.data(rows.index(0), GalleryRowModel::ItemsRole).toList()[0].toMap().value("aspectRatio"),
                 QVariant(2.0));
        rows.setAspectRatio("ID1", 2.0);
        rows.setAspectRatio("ID2", 0.5);
        QCOMPARE(factor(rows, 0), 2.0);  // the portrait one sets the height
        rows.setAspectRatio("ID2", 2.0);
        QCOMPARE(factor(rows, 0), 0.5);
        QCOMPARE(factor(rows, 1), fallback);
        rows.setAspectRatio("ID3", 0);  // nonsense is ignored
        QCOMPARE(rows.aspectRatio("ID3"), 928.0 / 1376.0);
    }

    // Rows are announced from the one that holds the first changed tile to
    // the end (tiles after it shift), never from a later one.
    void changesAreAnnouncedFromTheFirstChangedRow_data()
    {
        QTest::addColumn<QStringList>("after");  // ids, from ID0..ID8 in order
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        const QStringList nine{"ID0", "ID1", "ID2", "ID3", "ID4", "ID5", "ID6", "ID7", "ID8"};
        QTest::newRow("a new file at the top") << QStringList{"ID100"} + nine << 0 << 2;
        QTest::newRow("a re-sort") << QStringList{nine.crbegin(), nine.crend()} << 0 << 2;
        QStringList withoutFive = nine;
        withoutFive.removeAt(5);
        QTest::newRow("one removed in the second row") << withoutFive << 1 << 1;
        QStringList lastTwoSwapped = nine;
        lastTwoSwapped.swapItemsAt(7, 8);
        QTest::newRow("two swapped in the last row") << lastTwoSwapped << 1 << 2;
    }

    void changesAreAnnouncedFromTheFirstChangedRow()
    {
        QFETCH(QStringList, after);
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        MediaListModel list;
        list.apply(ItemsAt::whole(pool(9)));
        GalleryRowModel rows;
        rows.setColumns(4);
        rows.setSource(&list);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QHash<QString, MediaItem> byId;
        for (const MediaItem &m : pool(9) + pool(1, 100))
            byId.insert(m.id(), m);
        QList<MediaItem> items;
        for (const QString &id : after)
            items << byId.value(id);
        list.apply(ItemsAt::whole(items));
        QVERIFY(!changed.isEmpty());
        int first = rows.rowCount(), last = -1;
        for (const QList<QVariant> &notice : changed) {
            first = std::min(first, notice[0].toModelIndex().row());
            last = std::max(last, notice[1].toModelIndex().row());
        }
        QCOMPARE(first, firstRow);
        QCOMPARE(last, std::min(lastRow, rows.rowCount() - 1));
    }

    void listChangesNeverReset()
    {
        MediaListModel list;
        list.apply(ItemsAt::whole(pool(9)));
        GalleryRowModel rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setColumns(4);
        rows.setSource(&list);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(rows.rowOfItem("ID100"), -1);

        // A new item on top shifts the tiles; a row is added at the end only.
        list.apply(ItemsAt::whole(pool(1, 100) + pool(9)));
        QCOMPARE(counts(rows), QList<int>({4, 4, 2}));
        QCOMPARE(rows.data(rows.index(0), GalleryRowModel::ItemsRole).toList()[0].toMap().value("id").toString(),
                 QStringLiteral("ID100"));
        QCOMPARE(inserted.size(), 0);  // 9 -> 10 items still fit three rows
        QCOMPARE(rows.rowOfItem("ID100"), 0);  // items are found at their new places
        QCOMPARE(rows.rowOfItem("ID3"), 1);

        list.apply(ItemsAt::whole(pool(3)));
        QCOMPARE(counts(rows), QList<int>({3}));
        QCOMPARE(removed.size(), 1);
        list.apply(ItemsAt::whole(pool(13)));
        QCOMPARE(counts(rows), QList<int>({4, 4, 4, 1}));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
        // Found before and after the last one found.
        QCOMPARE(rows.rowOfItem("ID12"), 3);
        QCOMPARE(rows.rowOfItem("ID1"), 0);
        QCOMPARE(rows.rowOfItem("ID6"), 1);

        // A list taken whole (a search) is a reset of the list, not of the rows.
        list.resetTo(ItemsAt::whole(pool(2, 50)));
        QCOMPARE(counts(rows), QList<int>({2}));
        QCOMPARE(rows.rowOfItem("ID51"), 0);
        QCOMPARE(rows.rowOfItem("ID12"), -1);
        QCOMPARE(reset.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGalleryRows)
#include "tst_galleryrows.moc"
