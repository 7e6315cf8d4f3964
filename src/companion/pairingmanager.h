#pragma once

#include "shared/error.h"

#include <QDateTime>
#include <QHash>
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
    // A million codes are too few to leave guessing unlimited, yet one
    // guesser must not be able to spoil the code for everyone else: after
    // this many wrong codes from one peer address that address is refused
    // for the rest of the code's life, and after `maxWrongCodes` from all
    // addresses together the code is thrown away. Tries from a refused
    // address count for nothing, so ending the code takes ten addresses.
    static constexpr int maxWrongCodesPerPeer = 10;
    static constexpr int maxWrongCodes = 100;

    // Why validateCode() refused (the code of its Error, domain "PairingManager").
    enum Refusal : int {
        noCode = 1,     // none made yet, or used up, or thrown away
        wrongCode,      // counted against the peer and in all
        codeDiscarded,  // a wrong code that was the last one tolerated: the code is gone
        peerLockedOut,  // this peer gave too many wrong codes; the code was not even compared
        expired,        // the right code, too late; it stays in place and keeps failing
    };

    using Clock = std::function<QDateTime()>;
    // Loads the device list from `persistencePath` when given; without one
    // the list lives in memory only.
    explicit PairingManager(std::optional<QString> persistencePath = std::nullopt, Clock clock = {});

    QString generatePairingCode();
    // The new device's token, or why `peer` (an address as text) was refused.
    Result<QString> validateCode(const QString &code, const QString &deviceName, const QString &peer);
    void unpairDevice(const QString &token);
    QList<PairedDevice> pairedDevices() const;
    // Whether a paired device has this token (compared in constant time).
    bool isAuthorized(const QString &token) const;

private:
    void loadDevices(const QString &path);
    void saveDevices();  // with m_lock held
    void forgetCode();   // with m_lock held

    mutable QMutex m_lock;
    std::optional<QString> m_currentCode;
    std::optional<QDateTime> m_codeExpiry;
    int m_wrongCodes = 0;                    // for the current code, in all
    QHash<QString, int> m_wrongCodesByPeer;  // at most maxWrongCodes entries
    QList<PairedDevice> m_pairedDevices;
    const std::optional<QString> m_persistencePath;
    const Clock m_clock;
};
