// User settings: the stored JSON form read and written, and the view model
// that shows and saves them.

#include "store/databaseservice.h"
#include "store/settingsviewmodel.h"
#include "store/sqliteconnection.h"
#include "testsupport.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Lets a UserSettings travel in a QVariant, which is how addColumn and QFETCH carry the expected
// value of a data row.
Q_DECLARE_METATYPE(UserSettings)

namespace {

// Starts from the defaults and applies the change, so an expectation names just the fields that
// differ from them.
UserSettings with(std::function<void(UserSettings &)> change)
{
    UserSettings s;
    change(s);
    return s;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no stored
    // row carries over from one case to the next.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_db = *DatabaseService::open(m_tmp->filePath(DatabaseService::fileName));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<UserSettings>("expected");
        QTest::newRow("partial") << QByteArray(R"({"gridColumns": 6})")
                                 << with([](UserSettings &s) { s.gridColumns = 6; });
        // The braces fill UserSettings by position, so this row depends on the declaration order
        // of its fields.
        QTest::newRow("all keys")
            << QByteArray(R"({"videoPlaybackMode":"inline","muteInlineVideos":false,"gridColumns":2,"theme":"dark",)"
                          R"("showFilenames":false,"companionServerEnabled":true,"autoPreviewOnSelect":true,)"
                          R"("autoPreviewMaxCount":7})")
            << UserSettings{VideoPlaybackMode::inline_, false, 2, Theme::dark, false, true, true, 7};
        QTest::newRow("unknown keys ignored") << QByteArray(R"({"theme":"light","extra":[1]})")
                                              << with([](UserSettings &s) { s.theme = Theme::light; });
        // Null costs just its own key: gridColumns keeps its default while theme is still taken. A
        // value of the wrong type, below, costs the whole object.
        QTest::newRow("null reads as absent") << QByteArray(R"({"gridColumns":null,"theme":"dark"})")
                                              << with([](UserSettings &s) { s.theme = Theme::dark; });
        // One bad value discards everything: the valid gridColumns of 6 is dropped too, and the
        // result is the full defaults with 4 columns.
        QTest::newRow("unknown theme") << QByteArray(R"({"gridColumns":6,"theme":"sepia"})") << UserSettings{};
        QTest::newRow("wrong type") << QByteArray(R"({"gridColumns":"6","theme":"dark"})") << UserSettings{};
        QTest::newRow("flag as number") << QByteArray(R"({"showFilenames":1})") << UserSettings{};
        QTest::newRow("fractional integer") << QByteArray(R"({"gridColumns":4.5})") << UserSettings{};
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << UserSettings{};
        QTest::newRow("not JSON") << QByteArray("{gridColumns") << UserSettings{};
    }

    void decoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(UserSettings, expected);
        // Goes past updateSettings, so that forms it would not write can be stored as well.
        storeRaw(stored);
        QCOMPARE(await(m_db->getSettings()), expected);
        QCOMPARE(storedRaw(), stored);  // reading never rewrites
    }

    void noRowGivesDefaults() { QCOMPARE(await(m_db->getSettings()), UserSettings{}); }

    void writtenFormHasAllKeys()
    {
        const UserSettings dark = with([](UserSettings &s) { s.theme = Theme::dark; });
        await(m_db->updateSettings(dark));
        const QJsonObject stored = QJsonDocument::fromJson(storedRaw()).object();
        // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order when
        // a key is added.
        QCOMPARE(stored.keys(), QStringList({"autoPreviewMaxCount", "autoPreviewOnSelect", "companionServerEnabled",
                                             "gridColumns", "muteInlineVideos", "showFilenames", "theme",
                                             "videoPlaybackMode"}));
        QCOMPARE(stored.value("theme").toString(), QStringLiteral("dark"));
        // Only the theme was changed, so this and the 4 below are defaults, written out rather
        // than left off.
        QCOMPARE(stored.value("videoPlaybackMode").toString(), QStringLiteral("modal"));
        QCOMPARE(stored.value("gridColumns").toInt(), 4);
        QVERIFY(!storedRaw().contains(' '));  // compact
        QCOMPARE(await(m_db->getSettings()), dark);
    }

    void viewModel()
    {
        SettingsViewModel vm;
        QSignalSpy changed(&vm, &SettingsViewModel::settingsChanged);
        storeRaw(R"({"gridColumns":6})");

        QCoro::waitFor(vm.connect(m_db));
        QCOMPARE(vm.settings().gridColumns, 6);
        QCOMPARE(changed.size(), 1);

        // Shown at once, stored when the write is done.
        UserSettings next = vm.settings();
        next.companionServerEnabled = true;
        // The task is kept instead of awaited, so the next line sees the view model before the
        // write has been waited for.
        auto writing = vm.update(next);
        QCOMPARE(vm.settings(), next);
        QCoro::waitFor(std::move(writing));
        QCOMPARE(await(m_db->getSettings()), next);

        // The same value again changes nothing.
        QCoro::waitFor(vm.update(next));
        // One signal came from the load and one from the first update; the repeated update added
        // none.
        QCOMPARE(changed.size(), 2);

        vm.disconnect();
        QCOMPARE(vm.settings(), UserSettings{});
        QCOMPARE(await(m_db->getSettings()), next);  // the stored row stays

        // Without a database, updates are shown and not written.
        QCoro::waitFor(vm.update(with([](UserSettings &s) { s.gridColumns = 9; })));
        QCOMPARE(vm.settings().gridColumns, 9);
        // Still 6 from the first row, as the 9 reached just the view model.
        QCOMPARE(await(m_db->getSettings()).gridColumns, 6);
    }

    // Connects to a library whose read is held up, switches to another, then lets the first read
    // finish. Its 6 columns must not replace the 2 now shown.
    void lateLoadOfAnEarlierLibraryIsDropped()
    {
        storeRaw(R"({"gridColumns":6})");
        QTemporaryDir other;
        auto otherDb = *DatabaseService::open(other.filePath(DatabaseService::fileName));
        await(otherDb->updateSettings(with([](UserSettings &s) { s.gridColumns = 2; })));

        // Hold the first library's connection so that its read ends last.
        QSemaphore gate;
        // Occupies the connection until the gate is released, so the read started by the next
        // connect has to queue behind it.
        auto held = m_db->connection().run([&gate](SQLite::Database &) { gate.acquire(); });
        SettingsViewModel vm;
        auto first = vm.connect(m_db);
        vm.disconnect();
        QCoro::waitFor(vm.connect(otherDb));
        QCOMPARE(vm.settings().gridColumns, 2);
        gate.release();
        // Waits until the late read has run its course; without this the last check could pass
        // before the old result arrived.
        QCoro::waitFor(std::move(first));
        QCOMPARE(vm.settings().gridColumns, 2);
    }

    void unreadableSettingsAreLogged()
    {
        // With the table renamed, the query for the settings fails inside SQLite, though the
        // database itself is open.
        await(m_db->connection().run(
            [](SQLite::Database &db) { db.exec("ALTER TABLE settings RENAME TO settings_gone"); }));
        SettingsViewModel vm;
        // The wait belongs inside the capture, since the message is written while connect runs.
        // The failure is logged and does not come out of connect as an exception.
        const QByteArray log = captureStdout([&] { QCoro::waitFor(vm.connect(m_db)); });
        QVERIFY2(log.startsWith("SettingsViewModel: failed to read settings: "), log.constData());
        QCOMPARE(vm.settings(), UserSettings{});
    }

private:
    // Puts the bytes in the settings row as they are, valid JSON or not, replacing an earlier row
    // with the same key.
    void storeRaw(const QByteArray &json)
    {
        await(m_db->connection().run([json](SQLite::Database &db) {
            SQLite::Statement s(db, "INSERT OR REPLACE INTO settings VALUES ('user_settings', ?)");
            s.bind(1, json.toStdString());
            s.exec();
        }));
    }
    // Needs a stored row: execAndGet throws when the query yields none.
    QByteArray storedRaw()
    {
        return await(m_db->connection().run([](SQLite::Database &db) {
            return QByteArray::fromStdString(
                db.execAndGet("SELECT value FROM settings WHERE key = 'user_settings'").getString());
        }));
    }

    // Declared before m_db so that it is destroyed after it, which lets the database go before its
    // directory is removed.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::shared_ptr<DatabaseService> m_db;
};

// Runs the tests under a QCoreApplication, which gives QCoro::waitFor an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
