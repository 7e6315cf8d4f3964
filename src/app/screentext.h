#pragma once

#include "gallery/viewtype.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The texts the screens build from values: counts with their plurals, paths
// shortened for display, the labels of the settings' choices. Kept here, not
// in QML, so that each rule is written once and tested.
class ScreenText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Where a folder dialog starts: the user's home folder.
    Q_INVOKABLE static QUrl homeFolder();
    // A path in the user's home folder with that folder shown as "~".
    Q_INVOKABLE static QString abbreviatedPath(const QString &path);
    static QString abbreviatedPath(const QString &path, const QString &home);

    // The sidebar's label of a view: "Home", ..., "Import from Grok", or the tag's name.
    Q_INVOKABLE static QString viewTitle(Gallery::ViewKind kind, const QString &tagName);
    // "1 item" / "3 items"
    Q_INVOKABLE static QString itemCount(int count);

    // "Move 1 item to..." / "Move 3 items to..."
    Q_INVOKABLE static QString moveTitle(int count);
    // "Moving 0 of 3..."
    Q_INVOKABLE static QString movingProgress(int completed, int total);
    // "Moved 1 item" / "Moved 2 items"
    Q_INVOKABLE static QString movedLine(int moved);
    // "2 tags preserved", or nothing when no tag was
    Q_INVOKABLE static QString tagsPreservedLine(int tags);
    // "3 skipped (already exist)", or nothing when none was
    Q_INVOKABLE static QString skippedLine(int skipped);
    // The trash confirmation: "Move 3 Items to the Trash?", and what goes:
    // "Their 4 files go to the Trash, from where they can be put back."
    Q_INVOKABLE static QString trashTitle(int items);
    Q_INVOKABLE static QString trashMessage(int items, int files);
    // The removal alert's message.
    Q_INVOKABLE static QString removeLibraryMessage(const QString &name);
    // "12 / 250 items"
    Q_INVOKABLE static QString importProgress(int completed, int total);
    // The complete card's lines: matched, imported, and hidden when there were any.
    Q_INVOKABLE static QStringList importCompleteLines(int matched, int tags, int hidden);
    // "Running on port 52735"
    Q_INVOKABLE static QString serverStatus(int port);
    // The pairing code, or "—" when there is none.
    Q_INVOKABLE static QString pairingCode(const QString &code);
    // The labels of the theme and playback-mode choices, in their declared order.
    Q_INVOKABLE static QStringList themeLabels();
    Q_INVOKABLE static QStringList playbackModeLabels();
};
