#pragma once

#include <QMetaType>
#include <QString>

// Progress of taking over tags from a db.json file, for the overlay that shows it.
struct ImportState
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(int completed MEMBER completed)
    Q_PROPERTY(int total MEMBER total)
    Q_PROPERTY(int matched MEMBER matched)
    Q_PROPERTY(int tags MEMBER tags)
    Q_PROPERTY(int hidden MEMBER hidden)
    Q_PROPERTY(QString message MEMBER message)
    // The case by name ("importing", "complete", "failed", "none"), for the screens.
    Q_PROPERTY(QString phase READ phase)
public:
    enum class Kind { importing, complete, failed, none };
    Q_ENUM(Kind)

    Kind kind = Kind::none;
    int completed = 0, total = 0;          // importing: entries written of all matched
    int matched = 0, tags = 0, hidden = 0;  // complete
    QString message;                        // failed

    static ImportState importing(int completed, int total) { return {Kind::importing, completed, total, 0, 0, 0, {}}; }
    static ImportState complete(int matched, int tags, int hidden) { return {Kind::complete, 0, 0, matched, tags, hidden, {}}; }
    static ImportState failed(QString message) { return {Kind::failed, 0, 0, 0, 0, 0, std::move(message)}; }

    bool operator==(const ImportState &) const = default;
    QString phase() const
    {
        switch (kind) {
        case Kind::importing: return QStringLiteral("importing");
        case Kind::complete: return QStringLiteral("complete");
        case Kind::failed: return QStringLiteral("failed");
        case Kind::none: break;
        }
        return QStringLiteral("none");
    }
};
