// The companion server's DNS-SD advertisement, seen by avahi-browse through
// an Avahi daemon of the test's own that only uses the loopback interface
// (no multicast leaves the machine). The daemon talks over a private D-Bus
// bus in a temporary folder, so the machine's own bus, if any, is never
// touched, and keeps its run-time files in a mount namespace of its own, so
// the machine's /run is never touched either. Skipped when that cannot be
// arranged: not root, no Avahi, no mount namespaces, or a system Avahi
// daemon already running.

#include "companion/companionserver.h"
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace testsupport;

class TestDnsSd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char *tool : {"avahi-daemon", "avahi-browse", "dbus-daemon", "unshare"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("Avahi, D-Bus or unshare is not installed");
        if (geteuid() != 0)
            QSKIP("starting a private Avahi daemon needs root");
        if (QProcess::execute("unshare", {"--mount", "--propagation", "private", "true"}) != 0)
            QSKIP("no mount namespace can be made here");
        if (QProcess::execute("avahi-browse", {"-a", "-t", "-p", "-k"}) == 0)
            QSKIP("an Avahi daemon is already running; the test only uses one of its own");
        QVERIFY(m_tmp.isValid());
        if (m_tmp.path().startsWith("/run/"))
            QSKIP("the temporary folder lies under /run, which the daemon's namespace covers");

        // A private bus; libdbus (Avahi's client library included) follows
        // DBUS_SYSTEM_BUS_ADDRESS, in this process and in the children.
        const QString bus = m_tmp.filePath("bus");
        const QByteArray busConfig =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" + QFile::encodeName(bus) + "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/></policy></busconfig>\n";
        const QString busConfigPath = writeFile(m_tmp.path(), "bus.conf", busConfig, 0);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(bus));
        m_dbus.setStandardOutputFile(QProcess::nullDevice());
        m_dbus.setStandardErrorFile(m_tmp.filePath("dbus.log"));
        m_dbus.start("dbus-daemon", {"--nofork", "--nopidfile", "--config-file=" + busConfigPath});
        QVERIFY(m_dbus.waitForStarted());
        QTRY_VERIFY2(QFile::exists(bus), readLog("dbus.log").constData());

        const QString config = writeFile(m_tmp.path(), "avahi-daemon.conf",
                                         "[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                                         "[wide-area]\nenable-wide-area=no\n"
                                         "[publish]\npublish-workstation=no\npublish-hinfo=no\n",
                                         0);
        m_avahi.setStandardOutputFile(QProcess::nullDevice());
        m_avahi.setStandardErrorFile(m_tmp.filePath("avahi.log"));
        // avahi-daemon keeps its pid file and socket in /run/avahi-daemon, a
        // path built into it. It runs in a mount namespace of its own with an
        // empty tmpfs over /run: it sees no pid file of another daemon, and
        // what it writes vanishes with it. (unshare and sh exec, so the
        // process started here is the daemon itself.)
        m_avahi.start("unshare", {"--mount", "--propagation", "private", "sh", "-c",
                                  "mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/avahi-daemon"
                                  " && exec avahi-daemon \"$@\"",
                                  "sh", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", config});
        QVERIFY(m_avahi.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(QProcess::execute("avahi-browse", {"-a", "-t", "-p", "-k"}) == 0,
                                  readLog("avahi.log").constData(), 10000);
    }

    void cleanupTestCase()
    {
        for (QProcess *daemon : {&m_avahi, &m_dbus}) {
            if (daemon->state() != QProcess::NotRunning) {
                daemon->terminate();
                daemon->waitForFinished(5000);
            }
        }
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

    QByteArray readLog(const QString &name) const
    {
        QFile file(m_tmp.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no log)");
    }

    QTemporaryDir m_tmp;
    QProcess m_dbus;
    QProcess m_avahi;
};

QTEST_GUILESS_MAIN(TestDnsSd)
#include "tst_dnssd.moc"
