/*
 * Hands out a short-lived pairing code, trades a correct one for a device token, and later checks
 * tokens against the paired devices. generatePairingCode() starts a code's life; validateCode()
 * ends it on success and appends the new device to the list that isAuthorized() searches. Pairing
 * and unpairing both finish with saveDevices(), whose output loadDevices() reads back at
 * construction. The public methods hold m_lock while they touch this state; the private ones take
 * no lock themselves.
 */
#include "companion/pairingmanager.h"

#include "shared/log.h"
#include "shared/timestamps.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Unequal lengths return at once, so the running time may tell the length but not where two
    // equally long values differ.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Every differing bit sticks in `difference`: '3' against '5' leaves 0x06, and no later match
    // can clear it.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

PairingManager::PairingManager(std::optional<QString> persistencePath, Clock clock)
    : m_persistencePath(std::move(persistencePath))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // No lock is needed here: during construction no other thread can be using the object yet.
    if (m_persistencePath)
        loadDevices(*m_persistencePath);
}

QString PairingManager::generatePairingCode()
{
    QMutexLocker lock(&m_lock);
    // Draws 0 to 999999 and pads with zeros to six digits, so 4217 becomes "004217". The code
    // stays text from here on, since as a number it would lose those zeros.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Must come before the two assignments below, which it would otherwise wipe out.
    forgetCode();  // and with it every count of wrong codes
    m_currentCode = code;
    m_codeExpiry = m_clock().addSecs(codeLifetimeSeconds);
    return code;
}

Result<QString> PairingManager::validateCode(const QString &code, const QString &deviceName, const QString &peer)
{
    const auto refused = [](Refusal why, const QString &text) {
        return fail(Error{QStringLiteral("PairingManager"), why, text});
    };
    QMutexLocker lock(&m_lock);
    if (!m_currentCode || !m_codeExpiry)
        return refused(noCode, QStringLiteral("no pairing code is waiting"));
    // value() reads a missing peer as 0 without adding an entry. The tenth wrong code from a peer
    // is still answered with wrongCode; its eleventh try stops here, even if the code is right.
    if (m_wrongCodesByPeer.value(peer) >= maxWrongCodesPerPeer)
        return refused(peerLockedOut, QStringLiteral("too many wrong pairing codes from %1").arg(peer));
    if (!equalInConstantTime(code.toUtf8(), m_currentCode->toUtf8())) {
        ++m_wrongCodesByPeer[peer];
        // Wrong codes 1 to 99 leave the code in place; the 100th discards it and resets the
        // counts.
        if (++m_wrongCodes < maxWrongCodes)
            return refused(wrongCode, QStringLiteral("wrong pairing code"));
        forgetCode();
        return refused(codeDiscarded, QStringLiteral("too many wrong pairing codes; the code is discarded"));
    }
    // Checked only after the comparison, so wrong codes still count once the time is up. The
    // lifetime excludes its end: exactly 300 seconds after generation the code is already expired.
    if (!(m_clock() < *m_codeExpiry))
        return refused(expired, QStringLiteral("the pairing code has expired"));
    // A code pairs one device only. The next validateCode() gets noCode until a new code is
    // generated.
    forgetCode();

    const QString token = newUuidString();
    m_pairedDevices.append({token, deviceName, m_clock()});
    // A failed save is logged but not reported, so the token is returned and works for as long as
    // this object lives.
    saveDevices();
    return token;
}

void PairingManager::forgetCode()
{
    m_currentCode.reset();
    m_codeExpiry.reset();
    m_wrongCodes = 0;
    m_wrongCodesByPeer.clear();
}

void PairingManager::unpairDevice(const QString &token)
{
    QMutexLocker lock(&m_lock);
    // An unknown token removes nothing, yet the file is still written again.
    m_pairedDevices.removeIf([&](const PairedDevice &d) { return d.id == token; });
    saveDevices();
}

QList<PairedDevice> PairingManager::pairedDevices() const
{
    QMutexLocker lock(&m_lock);
    return m_pairedDevices;
}

bool PairingManager::isAuthorized(const QString &token) const
{
    const QByteArray given = token.toUtf8();
    QMutexLocker lock(&m_lock);
    bool found = false;
    for (const PairedDevice &device : m_pairedDevices)
        found |= equalInConstantTime(given, device.id.toUtf8());  // no early exit
    return found;
}

void PairingManager::loadDevices(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return;
    const auto failed = [](const QString &why) { logLine(QStringLiteral("PairingManager: failed to load devices: ") + why); };
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return failed(error.errorString());
    if (!document.isArray())
        return failed(QStringLiteral("the file does not hold a list"));
    // Collected apart and assigned only at the end: one malformed entry rejects the whole file and
    // leaves m_pairedDevices untouched.
    QList<PairedDevice> devices;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        if (!array[i].isObject() || !o.value("id").isString() || !o.value("name").isString()
            || !o.value("pairedAt").isDouble())
            return failed(QStringLiteral("entry %1 lacks \"id\", \"name\" or \"pairedAt\" of the right type").arg(i));
        devices.append({o.value("id").toString(), o.value("name").toString(),
                        dateFromReferenceSeconds(o.value("pairedAt").toDouble())});
    }
    m_pairedDevices = devices;
}

void PairingManager::saveDevices()
{
    if (!m_persistencePath)
        return;
    QJsonArray array;
    for (const PairedDevice &device : m_pairedDevices)
        array.append(QJsonObject{
            {"id", device.id},
            {"name", device.name},
            {"pairedAt", secondsSinceReferenceDate(device.pairedAt)},
        });
    // The tokens are secrets: the file is the owner's alone, and replaced whole.
    QSaveFile file(*m_persistencePath);
    // The order matters: permissions are narrowed before any token is written, and commit() comes
    // last to put the finished file in place of the old one. A failure at any step skips the rest
    // and leaves the old file as it was.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(QJsonDocument(array).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
        logLine(QStringLiteral("PairingManager: failed to save devices: ") + file.errorString());
}
