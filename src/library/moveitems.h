#pragma once

#include "library/library.h"
#include "shared/error.h"
#include "store/mediaitem.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

class LibraryManager;

// What a move of items to another library did.
struct MoveResult
{
    Q_GADGET
    Q_PROPERTY(int moved MEMBER moved)
    Q_PROPERTY(int tagsPreserved MEMBER tagsPreserved)
    Q_PROPERTY(int skipped MEMBER skipped)
public:
    int moved = 0;          // items whose files were copied
    int tagsPreserved = 0;  // tags attached again in the target
    int skipped = 0;        // items whose image name the target already had
    bool operator==(const MoveResult &) const = default;
};

// The file work of a move, run on the background executor.
namespace MoveFiles {

struct ItemMetadata
{
    MediaItem item;
    QStringList tags;
};

struct MovedEntry
{
    QString filename;
    QStringList tags;
    bool hidden = false;
    // The target holds the item's video: copied now, or already there with
    // the same bytes. Only then may the source video go.
    bool videoInTarget = false;
};

struct Copied
{
    QList<MovedEntry> moved;
    int skipped = 0;
};

// Copies each item's image (and its video, when the source has it and the
// target does not) unless the target already has a file of the image's
// name; stops at the first failure, leaving the copies made so far.
Result<Copied> copyItems(const QString &sourceFolder, const QString &targetFolder, const QList<ItemMetadata> &items);
// Deletes the source files of the items that were copied (a video only when
// the target holds the same one); a file that cannot be deleted stays, and
// is logged.
void deleteSources(const QString &sourceFolder, const QList<ItemMetadata> &items, const QList<MovedEntry> &moved);

} // namespace MoveFiles

// The move dialog's state.
struct MoveState
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(int completed MEMBER completed)
    Q_PROPERTY(int total MEMBER total)
    Q_PROPERTY(MoveResult result MEMBER result)
    Q_PROPERTY(QString message MEMBER message)
    // The case by name ("picking", "moving", "done", "error"), for the screens.
    Q_PROPERTY(QString phase READ phase)
public:
    enum class Kind { picking, moving, done, error };
    QString phase() const
    {
        switch (kind) {
        case Kind::moving: return QStringLiteral("moving");
        case Kind::done: return QStringLiteral("done");
        case Kind::error: return QStringLiteral("error");
        case Kind::picking: break;
        }
        return QStringLiteral("picking");
    }
    Q_ENUM(Kind)

    Kind kind = Kind::picking;
    int completed = 0, total = 0;  // moving
    MoveResult result;             // done
    QString message;               // error
    bool operator==(const MoveState &) const = default;
};

// The logic of the move dialog: which libraries it offers, and the move of
// the chosen items to the one the user picked.
class MoveSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with the items to move")
    Q_PROPERTY(MoveState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString targetId READ targetId WRITE setTargetId NOTIFY targetIdChanged)
    Q_PROPERTY(int itemCount READ itemCount CONSTANT)
    // The libraries offered as targets, as {id, name, path}.
    Q_PROPERTY(QVariantList targets READ targets CONSTANT)

public:
    MoveSession(LibraryManager *manager, QList<MediaItem> items, QObject *parent = nullptr);

    const MoveState &state() const { return m_state; }
    const QString &targetId() const { return m_targetId; }
    void setTargetId(const QString &id);
    const QList<MediaItem> &items() const { return m_items; }

    // The known libraries but the active one, in list order.
    QList<Library> otherLibraries() const;
    QVariantList targets() const;
    int itemCount() const { return int(m_items.size()); }
    // Moves the items to the chosen library; nothing without a valid choice.
    Q_INVOKABLE void performMove();
    QCoro::Task<> move();

signals:
    void stateChanged();
    void targetIdChanged();

private:
    void setState(const MoveState &state);
    std::optional<Library> chosenTarget() const;

    QPointer<LibraryManager> m_manager;
    QList<MediaItem> m_items;
    QString m_targetId;
    MoveState m_state;
};
