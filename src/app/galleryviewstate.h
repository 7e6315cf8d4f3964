#pragma once

#include "gallery/libraryviewmodel.h"
#include "store/mediaitem.h"
#include "store/settingsviewmodel.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The gallery screen's own state and rules: which item the detail overlay
// shows, which video tile plays in place after a click, and which selected
// video tiles play because of auto-preview (the most recent ones, at most
// `autoPreviewMaxCount`). Lives as long as the gallery screen.
class GalleryViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LibraryViewModel *gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    Q_PROPERTY(SettingsViewModel *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // The active library's folder, where the items' files are.
    Q_PROPERTY(QUrl folderUrl READ folderUrl WRITE setFolderUrl NOTIFY folderUrlChanged)
    Q_PROPERTY(QString selectedItemId READ selectedItemId NOTIFY selectedItemChanged)
    Q_PROPERTY(QString inlinePlayingId READ inlinePlayingId NOTIFY playingChanged)
    Q_PROPERTY(QStringList autoPreviewIds READ autoPreviewIds NOTIFY playingChanged)
    // The detail overlay: the shown item's fields, its place ("3 / 12", empty
    // when it is not among the items), and whether there is a previous or next.
    Q_PROPERTY(QVariantMap selectedItemData READ selectedItemData NOTIFY selectedItemChanged)
    Q_PROPERTY(QString position READ position NOTIFY selectedItemChanged)
    Q_PROPERTY(bool canGoPrevious READ hasPrevious NOTIFY selectedItemChanged)
    Q_PROPERTY(bool canGoNext READ hasNext NOTIFY selectedItemChanged)
    // The shown item's video file; empty when it has none, no library is
    // active, or the file is not there.
    Q_PROPERTY(QUrl detailVideoUrl READ detailVideoUrl NOTIFY selectedItemChanged)
    // The keyboard's place in the grid: an item of the current view, or none.
    // When its item leaves the view (hidden, trashed, filtered out) the place
    // stays where it was and goes to the item that is there now.
    Q_PROPERTY(QString focusedId READ focusedId NOTIFY focusChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusChanged)

public:
    explicit GalleryViewState(QObject *parent = nullptr);

    LibraryViewModel *gallery() const { return m_gallery; }
    void setGallery(LibraryViewModel *gallery);
    SettingsViewModel *settings() const { return m_settings; }
    void setSettings(SettingsViewModel *settings);
    const QUrl &folderUrl() const { return m_folderUrl; }
    void setFolderUrl(const QUrl &folderUrl);

    const std::optional<MediaItem> &selectedItem() const { return m_selectedItem; }
    QString selectedItemId() const { return m_selectedItem ? m_selectedItem->id() : QString(); }
    const QString &inlinePlayingId() const { return m_inlinePlayingId; }  // empty: none
    QVariantMap selectedItemData() const;
    QString position() const;
    const QStringList &autoPreviewIds() const { return m_autoPreviewIds; }
    const QUrl &detailVideoUrl() const { return m_detailVideoUrl; }

    // Whether the tile of `id` plays in place (clicked, or auto-previewed).
    Q_INVOKABLE bool isPlayingInline(const QString &id) const;
    // A tile's selection mark (and any click in selection mode).
    Q_INVOKABLE void toggleSelection(const QString &id);
    // A click on a tile outside selection mode: plays a video in place in the
    // inline playback mode, otherwise opens the detail overlay.
    Q_INVOKABLE void tap(const QString &id);
    // A tile's stop button; the selection stays as it is.
    Q_INVOKABLE void stopInline(const QString &id);
    // The detail overlay: opened on an item, closed, and stepped through the
    // current view's items without wrapping around.
    Q_INVOKABLE void openItem(const QString &id);
    Q_INVOKABLE void closeItem();
    Q_INVOKABLE bool hasPrevious() const;
    Q_INVOKABLE bool hasNext() const;
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();

    const QString &focusedId() const { return m_focusedId; }
    int focusedIndex() const { return m_focusedIndex; }
    // Puts the keyboard's place on the item at `index` of the view, kept
    // within the view's items; none when the view is empty.
    Q_INVOKABLE void focusIndex(int index);
    Q_INVOKABLE void focusItem(const QString &id);
    // What an action on the item `id` applies to: the selection when the item
    // is part of it, else the item alone. With no id: the selection, else the
    // focused item. In the view's order.
    Q_INVOKABLE QStringList targetIds(const QString &id = {}) const;
    // Return or Space on the focused item: the detail overlay opens on it;
    // in selection mode Space toggles its selection instead.
    Q_INVOKABLE void activateFocused(bool space);

signals:
    void galleryChanged();
    void settingsChanged();
    void folderUrlChanged();
    void selectedItemChanged();
    void playingChanged();
    void focusChanged();

private:
    std::optional<MediaItem> itemWithId(const QString &id) const;
    std::optional<qsizetype> currentIndex() const;
    void setSelectedItem(std::optional<MediaItem> item);
    // Looks for the shown item's video file, once per item or folder.
    QUrl findDetailVideo() const;
    void selectionModeChanged();
    void shownItemsChanged();
    void setFocus(int index, const QString &id);

    QPointer<LibraryViewModel> m_gallery;
    QPointer<SettingsViewModel> m_settings;
    QUrl m_folderUrl;
    QUrl m_detailVideoUrl;
    std::optional<MediaItem> m_selectedItem;
    QString m_inlinePlayingId;
    QStringList m_autoPreviewIds;  // oldest first
    // What the detail overlay steps through: the view's items when it opened.
    ItemsAt m_detailItems;
    QString m_focusedId;
    int m_focusedIndex = -1;
};
