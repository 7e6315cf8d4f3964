// Tags: normalisation, the bulk update's add and remove, the tag list's
// order and counts, and the tag observation (cascades included).

#include "store/databaseservice.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Checks how tags are cleaned, stored, listed and observed by the database service. Each test
// starts with a new database holding four media items and no tags. Writes normally go through
// bulkUpdateTags, which normalises the names; results are read back through the service, or
// through rows() where the stored times matter. One test inserts rows with plain SQL instead, to
// get names and dates that the service would not write itself. The observation test counts
// deliveries, so both a missing one and an extra one fail it.
class TestTags : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_db = *DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
        // One test object serves all the tests, so without this the list would grow from four
        // items to eight at the second test.
        m_items.clear();
        for (const char *name : {"a", "b", "c", "d"})
            m_items.append(makeItem(name));
        // The items must be stored before any test adds tags, as the bulk update passes over ids
        // that have no media row.
        await(m_db->setMedia(m_items));
    }

    void normalization_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case") << "Cat" << "cat";
        QTest::newRow("spaces trimmed") << "  cat  " << "cat";
        QTest::newRow("tabs trimmed") << "\tcat\t" << "cat";
        QTest::newRow("inner spaces kept") << "big  cat" << "big  cat";
        // Trimming covers Unicode spaces, not just ASCII ones, but stops at line breaks, as the
        // next row shows.
        QTest::newRow("no-break and ideographic spaces") << "\u00A0cat\u3000" << "cat";
        QTest::newRow("line breaks kept") << "\ncat\n" << "\ncat\n";
        // A name of nothing but spaces becomes empty, and the bulk update then skips it.
        QTest::newRow("only spaces") << " \t " << "";
        QTest::newRow("empty") << "" << "";
        // The limit is 50 characters. A longer name is cut and still accepted.
        QTest::newRow("60 characters") << QString(60, u'x') << QString(50, u'x');
        QTest::newRow("50 characters") << QString(50, u'y') << QString(50, u'y');
        // 'e' + combining acute accent is one character; 60 of them keep 50.
        QTest::newRow("combining marks") << QString("e\u0301").repeated(60) << QString("e\u0301").repeated(50);
        // A family emoji joined by ZWJ, and a flag: one character each.
        QTest::newRow("emoji") << QString::fromUtf8("👨‍👩‍👧").repeated(55)
                               << QString::fromUtf8("👨‍👩‍👧").repeated(50);
        // A flag is two code points and four UTF-16 units, so the 50 that are kept take up 200
        // units. Cutting by QString length would keep only twelve and a half.
        QTest::newRow("flags") << QString::fromUtf8("🇫🇷").repeated(51) << QString::fromUtf8("🇫🇷").repeated(50);
        // 56 characters come in. Cutting first would keep three spaces and 47 letters, so trimming
        // has to run before the cut.
        QTest::newRow("trimmed before counting") << "   " + QString(50, u'z') + "   " << QString(50, u'z');
        QTest::newRow("unicode lower case") << "ÉTÉ" << "été";
    }

    void normalization()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(normalizeTag(input), expected);
    }

    void addKeepsCreatedAt()
    {
        const QString id = m_items[0].id();
        await(m_db->bulkUpdateTags({id}, TagAction::add, {" Cat "}));
        const auto first = rows();
        // The size is checked before rows are indexed, here and below, so a missing row fails the
        // test instead of reading past the end.
        QCOMPARE(first.size(), 1);
        QTest::qWait(1100);  // times have one-second precision
        // "cat" is what " Cat " was stored as, so this add meets the existing row: it renews
        // updatedAt and leaves createdAt as it was.
        await(m_db->bulkUpdateTags({id}, TagAction::add, {"cat"}));
        const auto second = rows();
        QCOMPARE(second.size(), 1);
        QCOMPARE(second[0][1], QStringLiteral("cat"));
        QCOMPARE(second[0][2], first[0][2]);  // createdAt
        // The times are texts of fixed width, year first, so comparing them as texts compares them
        // as times.
        QVERIFY(second[0][3] > first[0][3]);   // updatedAt
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(second[0][3]).hasMatch());
    }

    void bulkUpdate()
    {
        const QString a = m_items[0].id(), b = m_items[1].id();
        // One call with several odd inputs: the unknown id is skipped without failing the rest,
        // the blank name is dropped, "Y" is stored as "y", and the second "x" adds nothing.
        await(m_db->bulkUpdateTags({"NO-SUCH-ITEM", a, b}, TagAction::add, {"x", "  ", "Y", "x"}));
        QCOMPARE(await(m_db->getTagsForMedia(a)), QStringList({"x", "y"}));
        // Two items with two tags each; no row was written for the unknown id.
        QCOMPARE(rows().size(), 4);

        // Removal normalises names as well, so "X" takes away "x". A tag the item does not have is
        // ignored, and b is not affected.
        await(m_db->bulkUpdateTags({a}, TagAction::remove, {"X", "never-there"}));
        QCOMPARE(await(m_db->getTagsForMedia(a)), QStringList({"y"}));
        QCOMPARE(await(m_db->getTagsForMedia(b)), QStringList({"x", "y"}));

        const ItemTags all = await(m_db->getAllMediaTags());
        QCOMPARE(all.size(), 2);  // items without tags are absent
        QCOMPARE(all.of(b), QStringList({"x", "y"}));
        QCOMPARE(all.of(a), QStringList({"y"}));
        // Each tag text has one number shared by all items, so a membership test compares numbers
        // and not texts.
        QVERIFY(ItemTags::includes(all.numbersOf(b), all.numberOf("x"))
                && !ItemTags::includes(all.numbersOf(a), all.numberOf("x")));
        // numberOf gives -1 for a text it does not know, and no item's numbers include that.
        QVERIFY(!ItemTags::includes(all.numbersOf(a), all.numberOf("never-there")));
    }

    // Equal when the same items carry the same tags, however the tags were
    // numbered; an item whose tags come apart keeps all of them, and the
    // others keep theirs.
    void itemTagsCompareByTexts()
    {
        ItemTags one, two;
        one.append("a", "x");
        one.append("a", "y");
        one.append("b", "y");
        // Starting with "y" gives the texts other numbers than in the first object, which saw "x"
        // first. The two must still compare equal.
        two.append("b", "y");
        two.append("a", "x");
        two.append("a", "y");
        QCOMPARE(one, two);
        QCOMPARE(two.of("a"), QStringList({"x", "y"}));
        // Asking for an unknown item gives an empty list, and the lookup does not add the item.
        QVERIFY(two.of("c").isEmpty() && !two.contains("c") && two.numberOf("z") == -1);

        two.append("b", "z");  // b's tags came apart
        QCOMPARE(two.of("b"), QStringList({"y", "z"}));
        QCOMPARE(two.of("a"), QStringList({"x", "y"}));
        QCOMPARE(two.size(), 2);
        QVERIFY(one != two);
        // Here b's tags lie side by side, while in the other object a's tags come between them.
        // Equality must not depend on that.
        one.append("b", "z");
        QCOMPARE(one, two);

        ItemTags other;  // as many tags, other texts
        for (const auto &[id, tag] : {std::pair{"a", "x"}, {"a", "z"}, {"b", "y"}, {"b", "z"}})
            other.append(id, tag);
        // Both hold two items and three distinct texts; only a's second tag differs, z instead of
        // y. Comparing sizes alone would miss it.
        QVERIFY(other != one && ItemTags() != one);
    }

    void tagListOrderAndCounts()
    {
        const QString a = m_items[0].id(), b = m_items[1].id(), c = m_items[2].id(), d = m_items[3].id();
        await(m_db->bulkUpdateTags({a, b, c}, TagAction::add, {"b"}));
        await(m_db->bulkUpdateTags({b, c, d}, TagAction::add, {"a"}));
        // "B" is normalised to "b" and counts as its fourth carrier.
        await(m_db->bulkUpdateTags({d}, TagAction::add, {"c", "B"}));
        const QList<TagInfo> tags = await(m_db->getAllTags());
        QStringList summary;
        for (const TagInfo &t : tags)
            summary << QStringLiteral("%1:%2").arg(t.name).arg(t.count);
        // The count decides before the name: b with 4 comes ahead of a with 3.
        QCOMPARE(summary, QStringList({"b:4", "a:3", "c:1"}));
        QCOMPARE(tags[0].latestDate.size(), 20);
    }

    void tagListLatestDatesAndTies()
    {
        // Rows written as another program may have left them: the latest
        // date is the greatest text, and equal counts go by the bytes of the
        // name, as SQLite orders text ("z" before "é").
        const QString a = m_items[0].id(), b = m_items[1].id(), c = m_items[2].id();
        // Plain SQL skips normalisation, which is how "Zebra" gets in with its capital. The lambda
        // refers to local ids, and they stay alive because the call is awaited.
        await(m_db->connection().run([&](SQLite::Database &db) {
            SQLite::Statement insert(db, "INSERT INTO tags (mediaId, tag, createdAt, updatedAt) VALUES (?, ?, ?, ?)");
            const QList<QStringList> rows{{b, "été", "2025-01-02T00:00:00Z"},
                                          {c, "été", "2024-12-31T23:59:59Z"},
                                          {a, "z", "2023-01-01T00:00:00Z"},
                                          {b, "z", "2022-01-01T00:00:00Z"},
                                          {c, "Zebra", "2021-01-01T00:00:00Z"},
                                          {a, "zebra", "2021-01-01T00:00:00Z"},
                                          {b, "zebra", "2026-01-01T00:00:00Z"}};
            for (const QStringList &row : rows) {
                for (int i = 0; i < 3; ++i)
                    insert.bind(i + 1, row[i].toStdString());
                // Each row lists three texts; the third is used again here, so updatedAt equals
                // createdAt.
                insert.bind(4, row[2].toStdString());
                insert.exec();
                // A statement that has run must be reset before new values can be bound to it for
                // the next row.
                insert.reset();
            }
            return 0;
        }));
        QStringList summary;
        for (const TagInfo &t : await(m_db->getAllTags()))
            summary << QStringLiteral("%1:%2:%3").arg(t.name).arg(t.count).arg(t.latestDate);
        // Three tags tie at 2: "z" is a prefix of "zebra", and "é" starts with the byte 0xC3,
        // above every ASCII letter. "Zebra" is grouped apart from "zebra" and comes last with 1.
        // For "z" the later date was inserted first, so insertion order does not decide.
        QCOMPARE(summary, QStringList({"z:2:2023-01-01T00:00:00Z", "zebra:2:2026-01-01T00:00:00Z",
                                       "été:2:2025-01-02T00:00:00Z", "Zebra:1:2021-01-01T00:00:00Z"}));
    }

    void observationFollowsCascades()
    {
        // The callback appends to this list by reference, so it is declared before the observation
        // and outlives it.
        QList<QList<TagInfo>> seen;
        QObject context;
        const DatabaseObservation observation =
            m_db->observeTags(&context, [&](const Result<QList<TagInfo>> &tags) { seen.append(tags.value()); });
        // Observing delivers the current list once at the start, even when it is empty.
        QTRY_COMPARE(seen.size(), 1);
        QVERIFY(seen[0].isEmpty());

        await(m_db->bulkUpdateTags({m_items[0].id(), m_items[1].id()}, TagAction::add, {"shared"}));
        await(m_db->bulkUpdateTags({m_items[1].id()}, TagAction::add, {"only-b"}));
        // The first delivery plus one for each of the two writes.
        QTRY_COMPARE(seen.size(), 3);

        // b's media row goes: its tags with it, and the list follows.
        await(m_db->setMedia({m_items[0], m_items[2], m_items[3]}));
        QTRY_COMPARE(seen.size(), 4);
        // "only-b" had no other carrier and disappears from the list, while "shared" drops from 2
        // to 1.
        QCOMPARE(seen.last().size(), 1);
        // The date depends on the clock, so it is copied from the result; in effect only the name
        // and the count are compared.
        QCOMPARE(seen.last()[0], (TagInfo{"shared", 1, seen.last()[0].latestDate}));

        // Media changes that leave the tags alone do not wake it.
        await(m_db->updateMediaItem(m_items[0].id(), true));
        // Checking at once would pass even if a delivery were still on its way. The database
        // finishes its work first, then the event loop gets 50 ms to bring in anything late.
        m_db->connection().waitForIdle();
        QTest::qWait(50);
        QCOMPARE(seen.size(), 4);
    }

private:
    // Reads the table past the service. The columns are mediaId, tag, createdAt and updatedAt, at
    // indexes 0 to 3.
    QList<QStringList> rows()
    {
        return await(m_db->connection().run([](SQLite::Database &db) {
            QList<QStringList> out;
            SQLite::Statement q(db, "SELECT mediaId, tag, createdAt, updatedAt FROM tags ORDER BY mediaId, tag");
            while (q.executeStep())
                out.append({q.getColumn(0).getText(), q.getColumn(1).getText(), q.getColumn(2).getText(),
                            q.getColumn(3).getText()});
            return out;
        }));
    }

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
    QList<MediaItem> m_items;
};

QTEST_GUILESS_MAIN(TestTags)
#include "tst_tags.moc"
