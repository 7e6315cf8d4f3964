// The companion server's DNS-SD advertisement, seen by avahi-browse through
// an Avahi daemon of the test's own that only uses the loopback interface
// (no multicast leaves the machine). Skipped when that cannot be arranged:
// not root, no Avahi, or a system Avahi daemon already running.

#include "companion/companionserver.h"
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace testsupport;

class TestDnsSd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *tool : {"avahi-daemon", "avahi-browse", "dbus-daemon"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("Avahi or D-Bus is not installed");
        if (geteuid() != 0)
            QSKIP("starting a private Avahi daemon needs root");
        if (QFile::exists("/run/dbus/system_bus_socket")
            && QProcess::execute("avahi-browse", {"-a", "-t", "-p", "-k"}) == 0)
            QSKIP("an Avahi daemon is already running; the test only uses one of its own");

        QVERIFY(m_tmp.isValid());
        if (!QFile::exists("/run/dbus/system_bus_socket")) {
            QDir().mkpath("/run/dbus");
            QProcess dbus;
            dbus.start("dbus-daemon", {"--system", "--fork", "--print-pid"});
            QVERIFY(dbus.waitForFinished(10000));
            m_dbusPid = dbus.readAllStandardOutput().trimmed().toLongLong();
            QTRY_VERIFY(QFile::exists("/run/dbus/system_bus_socket"));
        }
        const QString config = m_tmp.filePath("avahi-daemon.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                   "[wide-area]\nenable-wide-area=no\n"
                   "[publish]\npublish-workstation=no\npublish-hinfo=no\n");
        file.close();
        m_avahi.setStandardOutputFile(QProcess::nullDevice());
        m_avahi.setStandardErrorFile(QProcess::nullDevice());
        m_avahi.start("avahi-daemon", {"--no-drop-root", "--no-chroot", "--no-rlimits", "-f", config});
        QVERIFY(m_avahi.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QProcess::execute("avahi-browse", {"-a", "-t", "-p", "-k"}) == 0, 10000);
    }

    void cleanupTestCase()
    {
        if (m_avahi.state() != QProcess::NotRunning) {
            m_avahi.terminate();
            m_avahi.waitForFinished(5000);
        }
        if (m_dbusPid > 0)
            ::kill(pid_t(m_dbusPid), SIGTERM);
    }

    void advertisedWhileRunning()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();

        CompanionServer server(std::nullopt, nullptr, port);
        const QByteArray log = captureStdout([&] { server.start(); });
        QVERIFY2(!log.contains("DNS-SD"), log.constData());  // the daemon is reachable

        const QByteArray portField = ";" + QByteArray::number(port) + ";";
        QByteArray seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen = browse()).contains(portField), 15000);
        QByteArray line;
        for (const QByteArray &l : seen.split('\n'))
            if (l.contains(portField))
                line = l;
        QVERIFY2(line.startsWith("=;lo;IPv4;"), line.constData());
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QVERIFY2(line.contains(";" + (host.isEmpty() ? QByteArray("Lumivane") : host) + ";_lumivane._tcp;local;"),
                 line.constData());

        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!browse().contains(portField), 15000);
    }

private:
    static QByteArray browse()
    {
        QProcess browse;
        browse.start("avahi-browse", {"-r", "-p", "-t", "_lumivane._tcp"});
        browse.waitForFinished(10000);
        return browse.readAllStandardOutput();
    }

    QTemporaryDir m_tmp;
    QProcess m_avahi;
    qint64 m_dbusPid = 0;
};

QTEST_GUILESS_MAIN(TestDnsSd)
#include "tst_dnssd.moc"
