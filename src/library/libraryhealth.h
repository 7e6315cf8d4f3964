#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "shared/error.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// What is wrong with the active library now, in words for the window's bar
// and once in the log: a damaged index, a read-only folder, a full disk, an
// index another program holds, a folder that cannot be read. Reports come
// from the database's failures, from its health checks and from the scans;
// each source's problems last until that source reports again. While any
// problem is shown, the library is checked again every few seconds, so the
// bar goes once the condition has ended.
class LibraryHealth : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the library manager")
    // The most serious problem, worded for a person; empty when all is well.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The file or folder the problem is about.
    Q_PROPERTY(QString path READ path NOTIFY changed)

public:
    // Most serious first.
    enum class Problem { missingFolder, damaged, readOnly, diskFull, busy, unreadableFolder, failed };
    enum class Source { database, scan };
    static constexpr std::chrono::milliseconds recheckInterval{5000};

    explicit LibraryHealth(QObject *parent = nullptr);

    // What a failure means for the library in `folder`.
    static Problem classify(const Error &error, const QString &folder);
    static QString describe(Problem problem, const Error &error);

    // A newly active library (or none): nothing is known to be wrong, and
    // reports about the one before are dropped.
    void reset(QString folder, QString databasePath);
    // The reporters for the current library, callable from any thread: a
    // failure adds its problem to the source, a success (nothing) clears it.
    std::function<void(std::optional<Error>)> reporter(Source source);
    // The result of a health check (of the integrity too, when
    // `checksIntegrity`): the database source's problems of the kinds it
    // looked at become what it found.
    std::function<void(std::optional<Error> writeError, std::optional<QString> damage)>
    checkReporter(bool checksIntegrity);
    // Called every recheckInterval while a problem is shown.
    void setRecheck(std::function<void()> recheck) { m_recheck = std::move(recheck); }

    bool has(Problem problem) const;
    bool hasProblemFrom(Source source) const { return !m_problems.value(source).isEmpty(); }
    const QString &message() const { return m_message; }
    const QString &path() const { return m_path; }

signals:
    void changed();

private:
    static void post(QPointer<LibraryHealth> self, quint64 generation, std::function<void(LibraryHealth &)> work);
    void apply(Source source, std::optional<Error> error);
    void update();

    QString m_folder;
    QString m_databasePath;
    quint64 m_generation = 0;
    QMap<Source, QMap<Problem, Error>> m_problems;
    QSet<Problem> m_logged;  // present and logged
    QString m_message;
    QString m_path;
    QTimer m_recheckTimer;
    std::function<void()> m_recheck;
};
