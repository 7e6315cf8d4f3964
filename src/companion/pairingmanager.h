#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// A device paired with the companion server; its token is its identity.
struct PairedDevice
{
    QString id;  // the bearer token
    QString name;
    QDateTime pairedAt;
    bool operator==(const PairedDevice &) const = default;
};

// The six-digit pairing code and the paired devices, kept in
// "paired-devices.json" (written atomically, owner-only). One lock guards it
// all; every operation may be called from any thread.
class PairingManager
{
public:
    static constexpr int codeLifetimeSeconds = 300;
    // Wrong codes tolerated before the current code is thrown away.
    static constexpr int maxWrongCodes = 10;

    using Clock = std::function<QDateTime()>;
    // Loads the device list from `persistencePath` when given; without one
    // the list lives in memory only.
    explicit PairingManager(std::optional<QString> persistencePath = std::nullopt, Clock clock = {});

    QString generatePairingCode();
    // The new device's token, or nothing for a wrong, used or expired code.
    std::optional<QString> validateCode(const QString &code, const QString &deviceName);
    void unpairDevice(const QString &token);
    QList<PairedDevice> pairedDevices() const;
    // Whether a paired device has this token (compared in constant time).
    bool isAuthorized(const QString &token) const;

private:
    void loadDevices(const QString &path);
    void saveDevices();  // with m_lock held

    mutable QMutex m_lock;
    std::optional<QString> m_currentCode;
    std::optional<QDateTime> m_codeExpiry;
    int m_wrongCodes = 0;
    QList<PairedDevice> m_pairedDevices;
    const std::optional<QString> m_persistencePath;
    const Clock m_clock;
};
