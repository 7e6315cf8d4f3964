// Moving files to the trash and back on real folders: the home trash and a
// drive's own trash as file managers read them (.trashinfo paths and
// dates), name clashes in the trash and in the folder, read-only folders,
// and an image and its video trashed together or not at all.

#include "library/trash.h"
#include "testsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

// Lets Error be a column type in the test data: pairIsAllOrNothing_data adds such a column and
// QFETCH reads it back. It has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Error)

namespace {

// Uses lstat, so a link is reported as itself and not as its target. The mask keeps the sticky and
// set-id bits beside the permissions. On failure the result is -1, which equals no real mode, so a
// comparison with 0700 fails for a missing folder.
int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A read-only mount, not a chmod, because mounting needs root and root passes permission checks on
// folders. The whole mount changes, so whatever the test needs on the drive must be written first.
// A mount command that cannot start or crashes gives a negative code, which also counts as false.
bool remountReadOnly(const QString &folder)
{
    return QProcess::execute("mount", {"-o", "remount,ro", folder}) == 0;
}

// The error's text, for a failed check's message (evaluated either way).
template <typename T>
QString messageOf(const Result<T> &result)
{
    // The error is read only when the result failed; a success gives an empty text.
    return result ? QString() : result.error().message;
}

// The real user id, as it appears in the names of a drive's trash folders: for root the expected
// names are “.Trash-0” and “.Trash/0”.
const QString uid = QString::number(::getuid());

} // namespace

// Runs the trash functions against real files. Qt Test calls init and cleanup around each test
// function, and around each row where a function of the same name ending in _data supplies rows,
// so no row sees another's trash. Most tests write files, move them with moveToTrash, compare the
// returned entries with what is on disk, then hand the same entries to restore.
class TestTrash : public QObject
{
    Q_OBJECT

private slots:
    // The data folder is only named here, not made: the trash code has to create what it needs,
    // and fileOnAnotherDrive can tell from its absence that the home trash was left alone.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_data = m_tmp->filePath("data");
        m_folder = m_tmp->filePath("library");
        QVERIFY(QDir().mkpath(m_folder));
        // Keeps the tests out of the user's own trash. As this is set again before each row, a
        // test may change the variable without putting it back.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
    }

    // Deletes the temporary folder with all that is in it. Qt Test calls this after a failed or
    // skipped row too, when the test's local objects, such as a Tmpfs, are already destroyed.
    void cleanup() { m_tmp.reset(); }

    void imageAndVideoToTheHomeTrashAndBack()
    {
        const QString image = writeFile(m_folder, "ça va #2.png", "image bytes");
        const QString video = writeFile(m_folder, "ça va #2-HD.mp4", "video bytes");
        // One second early because the deletion date has whole seconds: a move at 12:00:00.7 is
        // recorded as 12:00:00, which would be before a start time of 12:00:00.6.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image, video});
        QVERIFY2(trashed, qPrintable(messageOf(trashed)));
        const QString trash = m_data + "/Trash";
        // The entries come back in the order of the paths given, which is why the tests can take
        // the image with first() and the video with last().
        QCOMPARE(*trashed, (QList<TrashedFile>{
                               {image, trash + "/files/ça va #2.png", trash + "/info/ça va #2.png.trashinfo"},
                               {video, trash + "/files/ça va #2-HD.mp4", trash + "/info/ça va #2-HD.mp4.trashinfo"}}));
        QVERIFY(!QFile::exists(image) && !QFile::exists(video));
        QCOMPARE(fileBytes(trash + "/files/ça va #2.png"), QByteArray("image bytes"));
        QCOMPARE(fileBytes(trash + "/files/ça va #2-HD.mp4"), QByteArray("video bytes"));
        // Made private, as a file manager would.
        for (const QString &folder : {trash, trash + "/files", trash + "/info"})
            QCOMPARE(modeOf(folder), 0700);

        // The path absolute and percent-encoded as a URL path (UTF-8 bytes,
        // space and '#' escaped, slashes kept), the date local, to seconds.
        const QStringList lines = QString::fromUtf8(fileBytes(trashed->first().infoPath)).split('\n');
        // Three lines, each ended by a newline, split into four parts, the last one empty; a
        // missing final newline or an extra line changes the count.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("[Trash Info]"));
        // The expected folder has its links resolved, in case the temporary folder is reached
        // through one. It is compared unescaped, so this holds only while the temporary path has
        // no character that needs escaping.
        QCOMPARE(lines[1], "Path=" + QDir(m_folder).canonicalPath() + "/%C3%A7a%20va%20%232.png");
        QVERIFY2(QRegularExpression("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(lines[2]).hasMatch(),
                 qPrintable(lines[2]));
        // “DeletionDate=” is 13 characters long, so the rest is the bare date. Without an offset
        // it is parsed as local time, the same clock the two limits use.
        const QDateTime deleted = QDateTime::fromString(lines[2].mid(13), Qt::ISODate);
        QVERIFY(deleted >= before && deleted <= QDateTime::currentDateTime());
        QCOMPARE(lines[3], QString());
        // The newlines on both sides make this match the whole line, not just a part of a longer
        // path.
        QVERIFY(fileBytes(trashed->last().infoPath).contains("\nPath=" + QFile::encodeName(QDir(m_folder).canonicalPath())
                                                           + "/%C3%A7a%20va%20%232-HD.mp4\n"));

        const VoidResult restored = Trash::restore(*trashed);
        QVERIFY2(restored, qPrintable(messageOf(restored)));
        QCOMPARE(fileBytes(image), QByteArray("image bytes"));
        QCOMPARE(fileBytes(video), QByteArray("video bytes"));
        // Restoring must clear both halves of an entry, the file and its .trashinfo.
        QCOMPARE(folderEntries(trash + "/files"), QStringList());
        QCOMPARE(folderEntries(trash + "/info"), QStringList());
    }

    void homeTrashFollowsTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("trash");  // under the test's folder
        QTest::newRow("XDG_DATA_HOME") << QByteArray("elsewhere") << "elsewhere/Trash";
        QTest::newRow("unset: under HOME") << QByteArray() << "home/.local/share/Trash";
        // The relative value reaches the environment as it stands, while “elsewhere” is first made
        // absolute under the test's folder.
        QTest::newRow("relative: ignored") << QByteArray("relative/data") << "home/.local/share/Trash";
    }

    void homeTrashFollowsTheEnvironment()
    {
        // Read on each call, not once: each row moves the trash.
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, trash);
        // init does not set HOME, so this test has to save it and put it back itself.
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_tmp->filePath("home")));
        if (dataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome.startsWith("relative") ? dataHome : QFile::encodeName(m_tmp->filePath(dataHome)));
        // Neither “home” nor “elsewhere” exists yet, so the move also has to create the whole
        // chain of folders above the trash.
        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({writeFile(m_folder, "a.png")});
        const QString homeTrash = Trash::homeTrashPath();
        // Put back before the first check: a failing check returns from the function at once and
        // would leave later tests with a HOME that has been deleted. The trash path is asked for
        // above, while the changed environment still applies.
        qputenv("HOME", home);
        QVERIFY2(trashed, qPrintable(messageOf(trashed)));
        QCOMPARE(homeTrash, m_tmp->filePath(trash));
        QCOMPARE(trashed->first().trashedPath, m_tmp->filePath(trash) + "/files/a.png");
        QVERIFY(QFile::exists(trashed->first().trashedPath));
    }

    void nameTakenInTheTrash_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("occupant");  // what holds the name in the trash
        QTest::addColumn<QString>("expected");
        // The number goes before the suffix, or at the end where there is none. A name is free
        // only if both the files and the info folder lack it, so half an entry is enough to block
        // it.
        QTest::newRow("trashed before") << "a.png" << "both" << "a.2.png";
        QTest::newRow("no suffix") << "notes" << "both" << "notes.2";
        QTest::newRow("file left without its info") << "a.png" << "file" << "a.2.png";
        QTest::newRow("info left without its file") << "a.png" << "info" << "a.2.png";
    }

    void nameTakenInTheTrash()
    {
        QFETCH(QString, name);
        QFETCH(QString, occupant);
        QFETCH(QString, expected);
        const QString trash = m_data + "/Trash";
        QVERIFY(QDir().mkpath(trash + "/files") && QDir().mkpath(trash + "/info"));
        // “both” passes this condition and the next one; “file” passes only this one and “info”
        // only the next.
        if (occupant != "info")
            writeFile(trash + "/files", name, "occupant");
        if (occupant != "file")
            writeFile(trash + "/info", name + ".trashinfo", "[Trash Info]\nPath=/x\n");

        const QString path = writeFile(m_folder, name, "new");
        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({path});
        QVERIFY2(trashed, qPrintable(messageOf(trashed)));
        QCOMPARE(trashed->first().trashedPath, trash + "/files/" + expected);
        QCOMPARE(trashed->first().infoPath, trash + "/info/" + expected + ".trashinfo");
        QCOMPARE(fileBytes(trashed->first().trashedPath), QByteArray("new"));
        // Only the name in the trash changes. The recorded path keeps the original name, so that
        // the file can go back under it.
        QVERIFY(fileBytes(trashed->first().infoPath).contains("/" + name.toUtf8() + "\n"));
        // The occupant untouched, and no .trashinfo left naming it for the
        // new file.
        if (occupant != "info")
            QCOMPARE(fileBytes(trash + "/files/" + name), QByteArray("occupant"));
        // In the “file” row no .trashinfo existed under the taken name, so one found now would
        // have been left by the failed first try and would wrongly describe the occupant.
        QCOMPARE(QFile::exists(trash + "/info/" + name + ".trashinfo"), occupant != "file");
        if (occupant != "file")
            QCOMPARE(fileBytes(trash + "/info/" + name + ".trashinfo"), QByteArray("[Trash Info]\nPath=/x\n"));

        QVERIFY(Trash::restore(*trashed));
        QCOMPARE(fileBytes(path), QByteArray("new"));
    }

    void longNameShortenedInTheTrash()
    {
        // 252 bytes: the name fits the folder, but not with ".trashinfo"
        // after it. The trash name gives way, at a character's edge; the
        // original name is kept whole.
        const QString name = QString(124, QChar(0xE9)) + ".png";
        // Checks the sum the test rests on: 124 characters of two bytes in UTF-8 and four bytes of
        // suffix are 252. With “.trashinfo” that makes 262, over the usual limit of 255 bytes for
        // a name.
        QCOMPARE(QFile::encodeName(name).size(), 252);
        const QString first = writeFile(m_folder, name, "first");
        const Result<QList<TrashedFile>> once = Trash::moveToTrash({first});
        QVERIFY2(once, qPrintable(messageOf(once)));
        const QString second = writeFile(m_folder, name, "second");
        const Result<QList<TrashedFile>> twice = Trash::moveToTrash({second});
        QVERIFY2(twice, qPrintable(messageOf(twice)));

        const QString firstName = QFileInfo(once->first().trashedPath).fileName();
        const QString secondName = QFileInfo(twice->first().trashedPath).fileName();
        // Ten bytes for “.trashinfo” leave 245 of 255, and “.png” leaves 241. That holds 120 whole
        // two-byte characters; the odd byte stays unused rather than splitting a character.
        QCOMPARE(firstName, QString(120, QChar(0xE9)) + ".png");
        // “.2.png” takes six bytes, leaving 239 of the 245, so one more character has to go: 119
        // of them.
        QCOMPARE(secondName, QString(119, QChar(0xE9)) + ".2.png");
        QVERIFY(fileBytes(twice->first().infoPath).contains(QFile::encodeName(name).toPercentEncoding() + "\n"));

        // Only the second file goes back. Both entries have the same original path, so the first
        // could not be restored beside it.
        QVERIFY(Trash::restore(*twice));
        QCOMPARE(fileBytes(m_folder + "/" + name), QByteArray("second"));
    }

    void restoreThatCannotBeDone_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("name taken meanwhile")
            << "taken" << "Cannot restore “a.png”: another file of that name is in its folder now; it stays in the trash.";
        QTest::newRow("emptied from the trash") << "emptied" << "Cannot restore “a.png”: it is no longer in the trash.";
        QTest::newRow("folder gone") << "folder" << "Cannot restore “a.png”: the folder it was in no longer exists.";
    }

    void restoreThatCannotBeDone()
    {
        // The image cannot go back; its video in another folder still does.
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // A folder of its own for the video, so that deleting the image's folder in the “folder”
        // row leaves the video a place to return to.
        const QString videos = m_tmp->filePath("videos");
        QVERIFY(QDir().mkpath(videos));
        const QString image = writeFile(m_folder, "a.png", "old image");
        const QString video = writeFile(videos, "a.mp4", "video");
        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image, video});
        QVERIFY(trashed);
        // Kept for the second attempt further down, which restores the image alone.
        const TrashedFile trashedImage = trashed->first();
        if (fault == "taken")
            writeFile(m_folder, "a.png", "new image");
        else if (fault == "emptied")
            QVERIFY(QFile::remove(trashedImage.trashedPath) && QFile::remove(trashedImage.infoPath));
        else
            QVERIFY(QDir(m_folder).removeRecursively());

        const VoidResult restored = Trash::restore(*trashed);
        QVERIFY(!restored);
        QCOMPARE(restored.error().domain, QStringLiteral("Trash"));
        QCOMPARE(restored.error().message, message);
        // The image comes first in the list and fails, yet the video is back: restore goes on past
        // a failed entry and still reports the error. moveToTrash differs, as pairIsAllOrNothing
        // shows.
        QCOMPARE(fileBytes(video), QByteArray("video"));
        QVERIFY(!QFile::exists(trashed->last().infoPath));
        if (fault == "emptied")
            return;
        // Nothing overwritten; the image still in the trash, restorable.
        QCOMPARE(fileBytes(trashedImage.trashedPath), QByteArray("old image"));
        QVERIFY(QFile::exists(trashedImage.infoPath));
        if (fault == "taken") {
            QCOMPARE(fileBytes(image), QByteArray("new image"));
            // Clears the obstacle, here by freeing the name and below by making the folder again,
            // so that the same entry can be tried once more.
            QVERIFY(QFile::remove(image));
        } else {
            QVERIFY(QDir().mkpath(m_folder));
        }
        // A failed restore must leave the entry usable: the same paths work as soon as the
        // obstacle is gone.
        QVERIFY(Trash::restore({trashedImage}));
        QCOMPARE(fileBytes(image), QByteArray("old image"));
        QVERIFY(!QFile::exists(trashedImage.infoPath));
    }

    // The drive's shared .Trash is used only if it is a real folder with the sticky bit set; in
    // the other rows the user's own .Trash- folder at the top of the drive is expected instead.
    void fileOnAnotherDrive_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("trash");  // under the drive's top folder
        QTest::newRow("no .Trash") << "" << ".Trash-" + uid;
        QTest::newRow("sticky .Trash") << "sticky" << ".Trash/" + uid;
        QTest::newRow(".Trash without the sticky bit") << "plain" << ".Trash-" + uid;
        QTest::newRow(".Trash a link to a sticky folder") << "link" << ".Trash-" + uid;
    }

    void fileOnAnotherDrive()
    {
        QFETCH(QString, setup);
        QFETCH(QString, trash);
        Tmpfs drive(m_tmp->filePath("drive"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        const QString top = drive.folder;
        if (setup == "sticky" || setup == "plain") {
            QVERIFY(QDir().mkdir(top + "/.Trash"));
            // The mode is set by chmod because the one a new folder gets is cut down by the umask.
            // The two setups differ in the sticky bit alone.
            QVERIFY(::chmod(QFile::encodeName(top + "/.Trash").constData(), setup == "sticky" ? 01777 : 0777) == 0);
        } else if (setup == "link") {
            QVERIFY(QDir().mkdir(top + "/shared"));
            QVERIFY(::chmod(QFile::encodeName(top + "/shared").constData(), 01777) == 0);
            QVERIFY(QFile::link(top + "/shared", top + "/.Trash"));
        }
        QVERIFY(QDir().mkpath(top + "/shots"));
        const QString image = writeFile(top + "/shots", "my pic.png", "image");

        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image});
        QVERIFY2(trashed, qPrintable(messageOf(trashed)));
        const QString root = top + "/" + trash;
        QCOMPARE(trashed->first(), (TrashedFile{image, root + "/files/my pic.png", root + "/info/my pic.png.trashinfo"}));
        QCOMPARE(fileBytes(root + "/files/my pic.png"), QByteArray("image"));
        QCOMPARE(modeOf(root), 0700);
        // Relative to the drive's top folder; the home trash not made.
        QVERIFY(fileBytes(trashed->first().infoPath).startsWith("[Trash Info]\nPath=shots/my%20pic.png\nDeletionDate="));
        // init only named this folder, so if it exists now, the home trash was created for a file
        // that belongs in the drive's trash.
        QVERIFY(!QFile::exists(m_data));
        // Nothing may have been written through the link into the folder it points to.
        if (setup == "link")
            QCOMPARE(folderEntries(top + "/shared"), QStringList());

        QVERIFY(Trash::restore(*trashed));
        QCOMPARE(fileBytes(image), QByteArray("image"));
        QCOMPARE(folderEntries(root + "/info"), QStringList());
    }

    void readOnlyFolder_data()
    {
        QTest::addColumn<bool>("homeOnTheDrive");
        QTest::newRow("the drive's own trash") << false;
        QTest::newRow("the home trash, made before, on the same drive") << true;
    }

    void readOnlyFolder()
    {
        QFETCH(bool, homeOnTheDrive);
        Tmpfs drive(m_tmp->filePath("drive"));
        if (!drive.mounted)
            QSKIP("mounting a tmpfs needs root");
        // The files, and the home trash below, must be in place before the remount, after which
        // nothing can be created on the drive.
        const QString image = writeFile(drive.folder, "a.png", "image");
        const QString video = writeFile(drive.folder, "a.mp4", "video");
        if (homeOnTheDrive) {
            m_data = drive.folder + "/data";
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_data));
            // With the trash folders already there, a failure to create them cannot be what stops
            // the move; the read-only folder itself has to be reported.
            QVERIFY(QDir().mkpath(m_data + "/Trash/files") && QDir().mkpath(m_data + "/Trash/info"));
        }
        QVERIFY(remountReadOnly(drive.folder));
        const QStringList before = folderEntries(drive.folder);

        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image, video});
        QVERIFY(!trashed);
        // The error names the image, the first of the pair, and carries the system's error number
        // along with the text.
        QCOMPARE(trashed.error(), (Error{"Trash", EROFS, "Cannot move “a.png” to the trash: the folder is read-only."}));
        // The same entries as before the attempt, so no trash folder and no half-moved file was
        // left at the top of the drive.
        QCOMPARE(folderEntries(drive.folder), before);
        QCOMPARE(fileBytes(image), QByteArray("image"));
        QCOMPARE(fileBytes(video), QByteArray("video"));
    }

    void pairIsAllOrNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Error>("error");
        QTest::newRow("video gone")
            << "gone" << Error{"Trash", ENOENT, "Cannot move “a.mp4” to the trash: the file no longer exists."};
        QTest::newRow("video on a read-only drive")
            << "read-only" << Error{"Trash", EROFS, "Cannot move “a.mp4” to the trash: the folder is read-only."};
    }

    void pairIsAllOrNothing()
    {
        // The image is trashed first; the video fails; the image comes back.
        QFETCH(QString, fault);
        QFETCH(Error, error);
        const QString image = writeFile(m_folder, "a.png", "image");
        // In the “gone” row this path is never written, so the video is missing from the start.
        QString video = m_folder + "/a.mp4";
        // Optional so that only the read-only row mounts a drive and needs root. Declared out
        // here, it outlives the block that fills it, and the video can still be read at the end.
        std::optional<Tmpfs> drive;
        if (fault == "read-only") {
            drive.emplace(m_tmp->filePath("drive"));
            if (!drive->mounted)
                QSKIP("mounting a tmpfs needs root");
            video = writeFile(drive->folder, "a.mp4", "video");
            QVERIFY(remountReadOnly(drive->folder));
        }

        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image, video});
        QVERIFY(!trashed);
        QCOMPARE(trashed.error(), error);
        QCOMPARE(fileBytes(image), QByteArray("image"));
        // Undoing the image's move has to remove its .trashinfo as well as bring the file back.
        QCOMPARE(folderEntries(m_data + "/Trash/files"), QStringList());
        QCOMPARE(folderEntries(m_data + "/Trash/info"), QStringList());
        if (fault == "read-only")
            QCOMPARE(fileBytes(video), QByteArray("video"));
    }

    void samePathTwiceIsTrashedOnce()
    {
        // A pair list built carelessly must not fail on its own duplicate.
        const QString image = writeFile(m_folder, "a.png");
        const QString working = QDir::currentPath();
        // The two relative spellings name the image only while its folder is the current one.
        QDir::setCurrent(m_folder);
        const Result<QList<TrashedFile>> trashed = Trash::moveToTrash({image, "a.png", "./a.png"});
        // Put back before any check can return early, since the current folder belongs to the
        // whole process and this one is deleted in cleanup.
        QDir::setCurrent(working);
        QVERIFY2(trashed, qPrintable(messageOf(trashed)));
        QCOMPARE(trashed->size(), 1);
        // The entry holds the absolute path, which stays valid now that the current folder has
        // changed back.
        QCOMPARE(trashed->first().originalPath, image);
    }

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Expected values are built from this, so readOnlyFolder changes it together with the variable
    // when it moves the home trash onto the drive.
    QString m_data;    // XDG_DATA_HOME
    QString m_folder;  // a library folder on the home trash's file system
};

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
