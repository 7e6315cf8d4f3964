// Pairing: code lifetime, single use, replacement, the limits on wrong codes
// per peer address and in all, tokens, and the device file.

#include "companion/pairingmanager.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Wrong codes to send before the right one: how many from which address.
using Guesses = QList<QPair<QString, int>>;
// Lets QTest keep the list in a data table column and QFETCH read it back by type.
Q_DECLARE_METATYPE(Guesses)

class TestPairing : public QObject
{
    Q_OBJECT

private slots:
    // The manager takes its time from the lambda, which reads now by reference, so changing the
    // variable moves its clock without waiting.
    void codeLifetime()
    {
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        PairingManager pairing(std::nullopt, [&] { return now; });
        const QString code = pairing.generatePairingCode();
        QVERIFY(QRegularExpression("^\\d{6}$").match(code).hasMatch());

        // The limit is exclusive: at 300 seconds the code is refused, at 299 it is accepted.
        // Asking late first and then stepping back also shows that an expired answer does not
        // discard the code.
        now = now.addSecs(300);
        QCOMPARE(pairing.validateCode(code, "phone", "10.0.0.1").error().code,  // at T + 300
                 int(PairingManager::expired));
        now = now.addSecs(-1);
        const auto token = pairing.validateCode(code, "phone", "10.0.0.1");  // at T + 299: still the same code
        QVERIFY(token);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(*token).hasMatch());
        // Success removes the code, so a second use is told there is none, not that it is wrong.
        QCOMPARE(pairing.validateCode(code, "phone", "10.0.0.1").error().code,  // used up
                 int(PairingManager::noCode));
        QVERIFY(pairing.isAuthorized(*token));
        // Tokens are issued in upper case and compared exactly.
        QVERIFY(!pairing.isAuthorized(token->toLower()));
        QVERIFY(!pairing.isAuthorized(QString()));
    }

    void replacedCodeStopsAtOnce()
    {
        PairingManager pairing;
        const QString first = pairing.generatePairingCode();
        QString second = pairing.generatePairingCode();
        // Two random six-digit codes can be equal, and then the first would rightly still work.
        // Drawing again rules that out.
        while (second == first)
            second = pairing.generatePairingCode();
        // The failed try with the old code does not use up the new one.
        QVERIFY(!pairing.validateCode(first, "phone", "10.0.0.1"));
        QVERIFY(pairing.validateCode(second, "phone", "10.0.0.1"));
    }

    void wrongCodes_data()
    {
        QTest::addColumn<Guesses>("guesses");
        QTest::addColumn<int>("lastWrong");  // the refusal of the last wrong code sent
        QTest::addColumn<QString>("rightFrom");
        QTest::addColumn<int>("right");  // the answer to the right code: 0 for a token, or the refusal
        // Builds a run of neighbouring addresses that send the same number of wrong codes each.
        // For example, many(1, 9, 9) is nine codes from 192.168.1.9.
        const auto many = [](int addresses, int each, int from = 0) {
            Guesses guesses;
            for (int i = 0; i < addresses; ++i)
                guesses.append({QStringLiteral("192.168.1.%1").arg(from + i), each});
            return guesses;
        };
        using P = PairingManager;
        QTest::newRow("three wrong, then right") << many(1, 3) << int(P::wrongCode) << "192.168.1.0" << 0;
        QTest::newRow("nine wrong, then right") << many(1, 9) << int(P::wrongCode) << "192.168.1.0" << 0;
        // The tenth wrong code is itself still answered with wrongCode. The lock shows on the next
        // try, which is refused although its code is right.
        QTest::newRow("ten wrong lock the address") << many(1, 10) << int(P::wrongCode) << "192.168.1.0"
                                                    << int(P::peerLockedOut);
        QTest::newRow("only that address") << many(1, 10) << int(P::wrongCode) << "192.168.1.99" << 0;
        // Only the first ten of the 500 tries count towards the total of 100; the other 490 are
        // refused by the lock. The code therefore survives for another address.
        QTest::newRow("a locked address's tries count for nothing")
            << many(1, 500) << int(P::peerLockedOut) << "192.168.1.99" << 0;
        // Nine addresses with ten tries make 90, and nine more from a tenth address make 99. That
        // address starts at .9 because .0 to .8 are taken and already locked.
        QTest::newRow("99 in all keep the code") << many(9, 10) + many(1, 9, 9) << int(P::wrongCode)
                                                 << "192.168.1.99" << 0;
        // Ten times ten reaches 100. The hundredth try is told the code was discarded, and after
        // that even the right code from a new address finds none.
        QTest::newRow("100 in all end it") << many(10, 10) << int(P::codeDiscarded) << "192.168.1.99"
                                           << int(P::noCode);
        QTest::newRow("IPv6 addresses count alike") << Guesses{{"fe80::1", 10}} << int(P::wrongCode) << "fe80::1"
                                                    << int(P::peerLockedOut);
    }

    // Sends all the guesses, keeps the last refusal, then tries the right code once from the given
    // address.
    void wrongCodes()
    {
        QFETCH(Guesses, guesses);
        QFETCH(int, lastWrong);
        QFETCH(QString, rightFrom);
        QFETCH(int, right);
        PairingManager pairing;
        const QString code = pairing.generatePairingCode();
        // A well-formed code that differs from the right one, whichever code was drawn.
        const QString wrong = code == "000000" ? "000001" : "000000";
        int refusal = 0;
        for (const auto &[peer, count] : guesses) {
            for (int i = 0; i < count; ++i) {
                const Result<QString> answer = pairing.validateCode(wrong, "guesser", peer);
                QVERIFY(!answer);
                QCOMPARE(answer.error().domain, QStringLiteral("PairingManager"));
                refusal = answer.error().code;
            }
        }
        QCOMPARE(refusal, lastWrong);
        const Result<QString> answer = pairing.validateCode(code, "phone", rightFrom);
        // Zero stands for success here, which works because the refusals expected in the table
        // have other values.
        QCOMPARE(answer ? 0 : answer.error().code, right);
        // A device is recorded only when a token was given out.
        QCOMPARE(pairing.pairedDevices().size(), right == 0 ? 1 : 0);
    }

    void newCodeForgivesEveryone()
    {
        PairingManager pairing;
        for (int i = 0; i < PairingManager::maxWrongCodesPerPeer; ++i)
            QVERIFY(!pairing.validateCode("not a code", "guesser", "10.0.0.1"));
        QVERIFY(pairing.validateCode(pairing.generatePairingCode(), "phone", "10.0.0.1"));  // the lock went with the code

        // 99 wrong codes in all, then a new code: 100 more are needed to end it.
        pairing.generatePairingCode();
        // Each try comes from an address of its own, so no address is locked and only the overall
        // count grows, to 99.
        for (int i = 0; i < PairingManager::maxWrongCodes - 1; ++i)
            QVERIFY(!pairing.validateCode("not a code", "guesser", QStringLiteral("10.0.1.%1").arg(i)));
        const QString code = pairing.generatePairingCode();
        // If the count had carried over to the new code, this would be the hundredth wrong try and
        // would answer codeDiscarded.
        QCOMPARE(pairing.validateCode("not a code", "guesser", "10.0.2.1").error().code,
                 int(PairingManager::wrongCode));
        QVERIFY(pairing.validateCode(code, "phone", "10.0.2.2"));
    }

    void devicesAndTheirFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("paired-devices.json");
        // Covers the first start without a file and both saves, none of which may print anything.
        QByteArray log = captureStdout([&] {
            PairingManager pairing(path);
            QVERIFY(pairing.pairedDevices().isEmpty());  // no file: nothing, quietly
            const auto a = pairing.validateCode(pairing.generatePairingCode(), "Phone", "10.0.0.1");
            const auto b = pairing.validateCode(pairing.generatePairingCode(), "Phone", "10.0.0.1");
            // The same device name from the same address still gets a second token, and the first
            // stays valid.
            QVERIFY(a && b && *a != *b);
            QVERIFY(pairing.isAuthorized(*a) && pairing.isAuthorized(*b));
        });
        QCOMPARE(log, QByteArray());
        // On Unix Qt reports the owner's rights again as those of the current user, so mode 0600
        // shows as four flags.
        QCOMPARE(QFile(path).permissions(),  // 0600
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        // The file is compact JSON on a single line.
        const QByteArray raw = readAll(path);
        QVERIFY(!raw.contains('\n'));
        const QJsonArray list = QJsonDocument::fromJson(raw).array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject().keys(), QStringList({"id", "name", "pairedAt"}));
        // pairedAt counts seconds from the start of 2001, not 1970, so the difference is taken off
        // the current time. Ten seconds allow for a slow run.
        const double since2001 = double(QDateTime::currentSecsSinceEpoch() - 978307200);
        QVERIFY(qAbs(list[0].toObject().value("pairedAt").toDouble() - since2001) < 10);

        // A second manager on the same path knows the devices only from the file.
        PairingManager reloaded(path);
        QCOMPARE(reloaded.pairedDevices().size(), 2);
        const QString first = reloaded.pairedDevices().first().id;
        reloaded.unpairDevice("UNKNOWN");
        QCOMPARE(reloaded.pairedDevices().size(), 2);
        reloaded.unpairDevice(first);
        QVERIFY(!reloaded.isAuthorized(first));
        // Unpairing is saved at once: the list in the file falls from two entries to one.
        QCOMPARE(QJsonDocument::fromJson(readAll(path)).array().size(), 1);
    }

    void unreadableFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("paired-devices.json");
        // The second entry has no pairedAt. One bad entry rejects the whole list, so the complete
        // entry A is not loaded either.
        const QByteArray bad = R"([{"id":"A","name":"x","pairedAt":1.5},{"id":"B","name":"y"}])";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        // Declared outside the lambda, so the manager is built while output is captured but can
        // still be examined afterwards.
        std::unique_ptr<PairingManager> pairing;
        const QByteArray log = captureStdout([&] { pairing = std::make_unique<PairingManager>(path); });
        QVERIFY(log.startsWith("PairingManager: failed to load devices: "));
        QVERIFY(pairing->pairedDevices().isEmpty());
        QCOMPARE(readAll(path), bad);  // left alone until the next save
    }

    // Without a path pairing works the same, with the devices held in memory.
    void inMemoryOnly()
    {
        PairingManager pairing;
        QVERIFY(pairing.validateCode(pairing.generatePairingCode(), "phone", "10.0.0.1"));
        QCOMPARE(pairing.pairedDevices().size(), 1);
    }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
