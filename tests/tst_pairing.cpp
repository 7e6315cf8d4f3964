// Pairing: code lifetime, single use, replacement, the wrong-code cut-off,
// tokens, and the device file.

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

class TestPairing : public QObject
{
    Q_OBJECT

private slots:
    void codeLifetime()
    {
        QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        PairingManager pairing(std::nullopt, [&] { return now; });
        const QString code = pairing.generatePairingCode();
        QVERIFY(QRegularExpression("^\\d{6}$").match(code).hasMatch());

        now = now.addSecs(300);
        QVERIFY(!pairing.validateCode(code, "phone"));  // refused at T + 300
        now = now.addSecs(-1);
        const auto token = pairing.validateCode(code, "phone");  // at T + 299: still the same code
        QVERIFY(token);
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(*token).hasMatch());
        QVERIFY(!pairing.validateCode(code, "phone"));  // used up
        QVERIFY(pairing.isAuthorized(*token));
        QVERIFY(!pairing.isAuthorized(token->toLower()));
        QVERIFY(!pairing.isAuthorized(QString()));
    }

    void replacedCodeStopsAtOnce()
    {
        PairingManager pairing;
        const QString first = pairing.generatePairingCode();
        QString second = pairing.generatePairingCode();
        while (second == first)
            second = pairing.generatePairingCode();
        QVERIFY(!pairing.validateCode(first, "phone"));
        QVERIFY(pairing.validateCode(second, "phone"));
    }

    void wrongCodes()
    {
        PairingManager pairing;
        QString code = pairing.generatePairingCode();
        const QString wrong = code == "000000" ? "000001" : "000000";
        for (int i = 0; i < 3; ++i)
            QVERIFY(!pairing.validateCode(wrong, "phone"));
        QVERIFY(pairing.validateCode(code, "phone"));  // three wrong, then right: fine

        code = pairing.generatePairingCode();
        for (int i = 0; i < PairingManager::maxWrongCodes; ++i)
            QVERIFY(!pairing.validateCode(code == "123456" ? "654321" : "123456", "guesser"));
        QVERIFY(!pairing.validateCode(code, "phone"));  // the code was thrown away
        QVERIFY(pairing.validateCode(pairing.generatePairingCode(), "phone"));
    }

    void devicesAndTheirFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("paired-devices.json");
        QByteArray log = captureStdout([&] {
            PairingManager pairing(path);
            QVERIFY(pairing.pairedDevices().isEmpty());  // no file: nothing, quietly
            const auto a = pairing.validateCode(pairing.generatePairingCode(), "Phone");
            const auto b = pairing.validateCode(pairing.generatePairingCode(), "Phone");
            QVERIFY(a && b && *a != *b);
            QVERIFY(pairing.isAuthorized(*a) && pairing.isAuthorized(*b));
        });
        QCOMPARE(log, QByteArray());
        QCOMPARE(QFile(path).permissions(),  // 0600
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        const QByteArray raw = readAll(path);
        QVERIFY(!raw.contains('\n'));
        const QJsonArray list = QJsonDocument::fromJson(raw).array();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject().keys(), QStringList({"id", "name", "pairedAt"}));
        const double since2001 = double(QDateTime::currentSecsSinceEpoch() - 978307200);
        QVERIFY(qAbs(list[0].toObject().value("pairedAt").toDouble() - since2001) < 10);

        PairingManager reloaded(path);
        QCOMPARE(reloaded.pairedDevices().size(), 2);
        const QString first = reloaded.pairedDevices().first().id;
        reloaded.unpairDevice("UNKNOWN");
        QCOMPARE(reloaded.pairedDevices().size(), 2);
        reloaded.unpairDevice(first);
        QVERIFY(!reloaded.isAuthorized(first));
        QCOMPARE(QJsonDocument::fromJson(readAll(path)).array().size(), 1);
    }

    void unreadableFile()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("paired-devices.json");
        const QByteArray bad = R"([{"id":"A","name":"x","pairedAt":1.5},{"id":"B","name":"y"}])";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bad);
        f.close();
        std::unique_ptr<PairingManager> pairing;
        const QByteArray log = captureStdout([&] { pairing = std::make_unique<PairingManager>(path); });
        QVERIFY(log.startsWith("PairingManager: failed to load devices: "));
        QVERIFY(pairing->pairedDevices().isEmpty());
        QCOMPARE(readAll(path), bad);  // left alone until the next save
    }

    void inMemoryOnly()
    {
        PairingManager pairing;
        QVERIFY(pairing.validateCode(pairing.generatePairingCode(), "phone"));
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
