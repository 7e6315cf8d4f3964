#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "library/trashitems.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <optional>

class LibraryManager;
class LibraryViewModel;

// The gallery's "Move to Trash" with its undo: moves the selected items of
// the active library to the user's trash and, for undoWindow after that,
// offers to put them back as they were.
class ItemTrash : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    // A move to the trash or an undo is running; others are refused meanwhile.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The last move to the trash can be undone: for undoWindow after it
    // succeeded, until another one succeeds or the active library changes.
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    // What the undo offer says ("Moved 3 items to the Trash."); empty without one.
    Q_PROPERTY(QString undoMessage READ undoMessage NOTIFY undoMessageChanged)
    // Why the last move to the trash or undo failed, naming the files; empty when none did.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    static constexpr std::chrono::milliseconds defaultUndoWindow{10000};

    ItemTrash(LibraryManager *manager, LibraryViewModel *viewModel, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    bool canUndo() const { return m_undo.has_value(); }
    const QString &undoMessage() const { return m_undoMessage; }
    const QString &errorMessage() const { return m_errorMessage; }

    std::chrono::milliseconds undoWindow() const { return m_undoWindow; }
    // For tests: how long the next undo is offered.
    void setUndoWindow(std::chrono::milliseconds window) { m_undoWindow = window; }

    // For the confirmation: {items, files} that moving these items would
    // take (files: their images and the videos that are there).
    Q_INVOKABLE QVariantMap describe(const QStringList &ids) const;
    // Moves the library's items of these ids to the trash; on success the
    // selection is cleared and the undo offered.
    Q_INVOKABLE void moveToTrash(const QStringList &ids);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismissError();
    // The undo offer goes; the items stay in the trash.
    Q_INVOKABLE void dismissUndo();

    // moveToTrash() and undo() for callers that await them.
    QCoro::Task<> trash(QStringList ids);
    QCoro::Task<> restore();

signals:
    void busyChanged();
    void canUndoChanged();
    void undoMessageChanged();
    void errorMessageChanged();

private:
    QList<MediaItem> itemsWithIds(const QStringList &ids) const;
    QString activeFolder() const;
    void offerUndo(TrashedItems trashed, QString libraryId);
    void withdrawUndo();
    void setBusy(bool busy);
    void setUndoMessage(const QString &message);
    void setErrorMessage(const QString &message);

    QPointer<LibraryManager> m_manager;
    QPointer<LibraryViewModel> m_viewModel;
    std::chrono::milliseconds m_undoWindow = defaultUndoWindow;
    bool m_busy = false;
    std::optional<TrashedItems> m_undo;
    QString m_undoLibraryId;  // the library the undo belongs to
    QString m_undoMessage;
    QString m_errorMessage;
    QTimer m_undoTimer;
};
