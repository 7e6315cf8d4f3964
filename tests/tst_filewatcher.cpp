// The folder watcher on a real folder: which changes fire, the trailing-edge
// debounce, stop() cancelling a pending call, and a folder that cannot be
// watched. Every case runs twice: with the kernel's notifications, and by
// polling, as on a network share.

#include "library/filewatcher.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using namespace testsupport;

namespace {

// Counts onChange calls, noting when and on which thread each came.
struct Calls
{
    // The handler runs on the watcher's thread while the test reads from its own, so additions to
    // both lists and the count are made under this lock.
    QMutex mutex;
    QList<qint64> at;  // ms on `clock`
    QStringList threads;
    QElapsedTimer clock;

    Calls() { clock.start(); }
    // The returned function keeps a pointer to this object, so a Calls must outlive the watcher it
    // is given to. The tests declare it first, which makes it the last of the two to be destroyed.
    std::function<void()> handler()
    {
        return [this] {
            QMutexLocker lock(&mutex);
            at << clock.elapsed();
            threads << QThread::currentThread()->objectName();
        };
    }
    qsizetype count()
    {
        QMutexLocker lock(&mutex);
        return at.size();
    }
};

} // namespace

// Each test works in real time: an expected call is polled for with QTRY_COMPARE, while an absent
// one is shown by waiting longer than the debounce and finding the count unchanged.
class TestFileWatcher : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row, so files left by one case
    // never show up in the next. Assigning the new folder deletes the previous one.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void burstGivesOneCallAfterTheLastEvent()
    {
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 500ms, calls.handler());
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        QTest::qWait(100);
        writeFile(m_tmp->path(), "2.png");
        QTest::qWait(100);
        writeFile(m_tmp->path(), "3.png");
        // Taken once the third file is written, so the interval measured from here can come out
        // slightly shorter than the debounce; the check below allows 50 ms for that.
        const qint64 third = calls.clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(calls.count(), 1, 3000);
        // With writes at about 0, 100 and 200 ms the call is due near 700, roughly 500 after the
        // third. A debounce counted from the first write would fire near 500, only 300 after the
        // third, and fail here.
        QVERIFY2(calls.at[0] - third >= 450, qPrintable(QString::number(calls.at[0] - third)));
        QCOMPARE(calls.threads[0], QStringLiteral("FileWatcher.sync"));
        // Longer than the 500 ms debounce, so a second call still pending from the burst would
        // have arrived by the count below.
        QTest::qWait(700);
        QCOMPARE(calls.count(), 1);
    }

    void separatedEventsGiveSeparateCalls()
    {
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 200ms, calls.handler());
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        // Waiting for the first call before writing again ensures its debounce has run out;
        // otherwise both files could merge into one call.
        QTRY_COMPARE(calls.count(), 1);
        QTest::qWait(300);
        writeFile(m_tmp->path(), "2.png");
        QTRY_COMPARE(calls.count(), 2);
    }

    void entryChangesFire_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("create") << "create";
        QTest::newRow("delete") << "delete";
        QTest::newRow("rename inside") << "rename";
        QTest::newRow("move out") << "move out";
        QTest::newRow("move in") << "move in";
        QTest::newRow("make folder") << "mkdir";
    }

    void entryChangesFire()
    {
        QFETCH(QString, change);
        QTemporaryDir elsewhere;
        // Both files are made before the watcher starts, so that only the change under test can
        // cause the call.
        const QString existing = writeFile(m_tmp->path(), "existing.png");
        const QString outside = writeFile(elsewhere.path(), "outside.png");
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 100ms, calls.handler());
        watcher.start();

        const QString dir = m_tmp->path();
        if (change == "create")
            writeFile(dir, "new.png");
        else if (change == "delete")
            QVERIFY(QFile::remove(existing));
        else if (change == "rename")
            QVERIFY(QFile::rename(existing, dir + "/renamed.png"));
        else if (change == "move out")
            QVERIFY(QFile::rename(existing, elsewhere.path() + "/moved.png"));
        else if (change == "move in")
            QVERIFY(QFile::rename(outside, dir + "/moved-in.png"));
        else if (change == "mkdir")
            QVERIFY(QDir(dir).mkdir("sub"));
        QTRY_COMPARE(calls.count(), 1);
    }

    void contentChangesDoNotFire()
    {
        const QString existing = writeFile(m_tmp->path(), "existing.png");
        QVERIFY(QDir(m_tmp->path()).mkdir("sub"));
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 100ms, calls.handler());
        watcher.start();

        QFile file(existing);
        // ReadWrite opens the existing file without replacing it, so the folder's list of entries
        // stays the same and only the content changes.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("rewritten bytes");
        file.close();
        setAge(existing, 5);                          // attributes
        writeFile(m_tmp->path() + "/sub", "deep.png");  // inside a subfolder
        QTest::qWait(400);
        QCOMPARE(calls.count(), 0);
    }

    void stopCancelsThePendingCall()
    {
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 1000ms, calls.handler());
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        QTest::qWait(100);
        // About 900 ms of the debounce are still left here, and the 1500 ms wait that follows
        // outlasts them.
        watcher.stop();
        QTest::qWait(1500);
        QCOMPARE(calls.count(), 0);
        writeFile(m_tmp->path(), "2.png");  // not watching any more
        QTest::qWait(1500);
        QCOMPARE(calls.count(), 0);

        // Started again, it watches again.
        watcher.start();
        writeFile(m_tmp->path(), "3.png");
        QTRY_COMPARE(calls.count(), 1);
    }

    void discardingCancelsThePendingCall()
    {
        Calls calls;
        {
            // The inner scope destroys the watcher with its call still pending, while the Calls
            // outside lives on to record one that came too late.
            FileWatcher watcher(m_tmp->path(), 1000ms, calls.handler());
            watcher.start();
            writeFile(m_tmp->path(), "1.png");
            QTest::qWait(50);
        }
        QTest::qWait(1500);
        QCOMPARE(calls.count(), 0);
    }

    void handlerAsksToBeCalledAgain()
    {
        Calls calls;
        // Atomic because the handler changes it on the watcher's thread. From 2, the calls see 2,
        // 1 and 0: the first two ask for a follow-up, the third does not and leaves -1, which is
        // why it is set again before the second half.
        std::atomic<int> followUps{2};
        std::atomic<int> followUpMs{150};
        FileWatcher watcher(m_tmp->path(), 100ms, [&]() -> FileWatcher::FollowUp {
            calls.handler()();
            return followUps-- > 0 ? FileWatcher::FollowUp(std::chrono::milliseconds(followUpMs)) : std::nullopt;
        });
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        QTRY_COMPARE(calls.count(), 3);  // the change, then the two follow-ups asked for
        QTest::qWait(400);
        QCOMPARE(calls.count(), 3);

        // stop() cancels a follow-up that is waiting.
        followUps = 1;
        followUpMs = 1500;
        writeFile(m_tmp->path(), "2.png");
        QTRY_COMPARE(calls.count(), 4);
        watcher.stop();
        QTest::qWait(2000);
        QCOMPARE(calls.count(), 4);
    }

    void answerComingLaterStillAsksForAFollowUp()
    {
        // A handler that hands its work elsewhere answers through a future.
        Calls calls;
        QPromise<FileWatcher::FollowUp> answer;
        std::atomic<bool> first{true};
        FileWatcher watcher(m_tmp->path(), 100ms, FileWatcher::Handler([&] {
            calls.handler()();
            // exchange() returns true only once, so the first call alone gets the unanswered
            // future; later calls get a finished one that asks for nothing.
            if (first.exchange(false))
                return answer.future();
            return QtFuture::makeReadyFuture(FileWatcher::FollowUp());
        }));
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        QTRY_COMPARE(calls.count(), 1);
        // The first call has returned by now but its answer is still open. No file changes after
        // this, so the second call can only come from the follow-up.
        QTest::qWait(300);
        answer.start();
        answer.addResult(FileWatcher::FollowUp(100ms));
        answer.finish();
        QTRY_COMPARE(calls.count(), 2);
    }

    void stopReturnsWhileTheHandlerIsBusy()
    {
        // The handler is still at work on the watcher's thread: stop() does
        // not wait for it, and no call starts after stop() returned.
        Calls calls;
        // The handler releases `running` to show it has begun, then waits on `release` until the
        // test lets it go on.
        QSemaphore running, release;
        std::atomic<bool> handlerDone{false};
        FileWatcher watcher(m_tmp->path(), 100ms, [&]() -> FileWatcher::FollowUp {
            calls.handler()();
            running.release();
            // The time limit keeps a failing test from hanging: if stop() did wait for the
            // handler, the handler would give up after 5 seconds, set handlerDone and make the
            // check after stop() fail.
            release.tryAcquire(1, 5000);
            handlerDone = true;
            return FileWatcher::FollowUp(100ms);
        });
        watcher.start();
        writeFile(m_tmp->path(), "1.png");
        QVERIFY(running.tryAcquire(1, 5000));
        watcher.stop();
        QVERIFY(!handlerDone);
        // Only now can the handler return its request for a follow-up, which therefore reaches a
        // watcher already stopped.
        release.release();
        QTRY_VERIFY(handlerDone);
        writeFile(m_tmp->path(), "2.png");
        QTest::qWait(500);
        QCOMPARE(calls.count(), 1);  // neither the follow-up nor the new change
    }

    void ignoredNamesDoNotFire()
    {
        Calls calls;
        FileWatcher watcher(m_tmp->path(), 100ms, calls.handler());
        watcher.setIgnoredNamePrefixes({".image-library.db"});
        watcher.start();
        writeFile(m_tmp->path(), ".image-library.db-journal");
        // Creating and deleting the file both change the folder's entries, so the prefix has to
        // cover both.
        QFile::remove(m_tmp->filePath(".image-library.db-journal"));
        QTest::qWait(300);
        QCOMPARE(calls.count(), 0);
        // Without the leading dot the name does not begin with the ignored prefix, so it must
        // still fire.
        writeFile(m_tmp->path(), "image-library.png");
        QTRY_COMPARE(calls.count(), 1);
    }

    void missingFolderLogsAndNeverFires()
    {
        const QString missing = m_tmp->filePath("does-not-exist");
        Calls calls;
        FileWatcher watcher(missing, 100ms, calls.handler());

        QCOMPARE(captureStdout([&] { watcher.start(); }),
                 ("FileWatcher: Failed to open directory " + missing + "\n").toUtf8());
        // Making the folder afterwards shows that a failed start is not retried once the path
        // exists.
        QVERIFY(QDir().mkpath(missing));
        writeFile(missing, "a.png");
        QTest::qWait(300);
        QCOMPARE(calls.count(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// Written out instead of using a QTEST macro, which would run the tests only once. The same
// arguments go to both passes, so a test chosen by name runs under both methods.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestFileWatcher test;
    // A local folder is watched through the kernel.
    if (FileWatcher::isOnNetworkFileSystem(QDir::tempPath()))
        return 1;
    // The method is static and applies to the watchers the tests create, so it is set before each
    // pass.
    FileWatcher::setMethod(FileWatcher::Method::notifications);
    int failures = QTest::qExec(&test, argc, argv);
    // Polling every 50 ms stays below the shortest debounce used here, 100 ms, and well inside the
    // waits that expect no call.
    FileWatcher::setMethod(FileWatcher::Method::polling, 50ms);
    failures += QTest::qExec(&test, argc, argv);
    // The sum of both passes, so a failure in either one makes the exit code non-zero.
    return failures;
}
#include "tst_filewatcher.moc"
