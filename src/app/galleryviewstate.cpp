/*
 * Keeps the state of the gallery's views: the item with the keyboard focus, the videos playing in
 * the grid and the item open in the detail view. Items are looked up in the view model by id, and
 * changes to its filtered list lead back here so that the focus can follow its item. The detail
 * view steps through a list of its own, taken from the shown items on opening, and each step moves
 * the grid's focus along. The gallery and the settings may both be unset: without settings, a tap
 * opens the item and selecting starts no preview.
 */
#include "app/galleryviewstate.h"

#include "gallery/libraryviewmodel.h"
#include "store/settingsviewmodel.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <QFileInfo>

GalleryViewState::GalleryViewState(QObject *parent)
    : QObject(parent)
{
}

void GalleryViewState::setGallery(LibraryViewModel *gallery)
{
    if (m_gallery == gallery)
        return;
    if (m_gallery)
        disconnect(m_gallery, nullptr, this, nullptr);
    m_gallery = gallery;
    if (m_gallery) {
        connect(m_gallery, &LibraryViewModel::selectionModeChanged, this, &GalleryViewState::selectionModeChanged);
        // These signals cover rows being added, removed or moved, which can put the focused item
        // at another index. A mere change of an item's data cannot, so it is not listened to.
        MediaListModel *shown = m_gallery->filteredModel();
        connect(shown, &MediaListModel::modelReset, this, &GalleryViewState::shownItemsChanged);
        connect(shown, &MediaListModel::layoutChanged, this, &GalleryViewState::shownItemsChanged);
        connect(shown, &MediaListModel::rowsInserted, this, &GalleryViewState::shownItemsChanged);
        connect(shown, &MediaListModel::rowsRemoved, this, &GalleryViewState::shownItemsChanged);
        connect(shown, &MediaListModel::rowsMoved, this, &GalleryViewState::shownItemsChanged);
    }
    // An index and id from the old gallery mean nothing in the new one. Index -1 with an empty id
    // stands for no focus.
    setFocus(-1, {});
    emit galleryChanged();
}

void GalleryViewState::setSettings(SettingsViewModel *settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void GalleryViewState::setFolderUrl(const QUrl &folderUrl)
{
    if (m_folderUrl == folderUrl)
        return;
    m_folderUrl = folderUrl;
    // Worked out before either signal, so that a handler reads the address for the new folder.
    m_detailVideoUrl = findDetailVideo();
    emit folderUrlChanged();
    emit selectedItemChanged();  // the video's address follows the folder
}

std::optional<MediaItem> GalleryViewState::itemWithId(const QString &id) const
{
    return m_gallery ? m_gallery->item(id) : std::nullopt;
}

bool GalleryViewState::isPlayingInline(const QString &id) const
{
    // The clicked id is empty while nothing was clicked, so without the first test an empty id
    // would count as playing.
    return !id.isEmpty() && (m_inlinePlayingId == id || m_autoPreviewIds.contains(id));
}

void GalleryViewState::toggleSelection(const QString &id)
{
    if (!m_gallery)
        return;
    // Read before the toggle, which changes it: the rest depends on which way the selection went.
    const bool wasSelected = m_gallery->isSelected(id);
    m_gallery->toggleSelection(id);
    if (!m_settings || !m_settings->settings().autoPreviewOnSelect)
        return;
    if (wasSelected) {
        if (m_autoPreviewIds.removeAll(id) > 0)
            emit playingChanged();
        return;
    }
    const std::optional<MediaItem> item = itemWithId(id);
    if (!item || !item->hasVideo)
        return;  // only videos preview
    // Taken out and put back at the end, so that an id is listed once and the newest stands last.
    m_autoPreviewIds.removeAll(id);
    m_autoPreviewIds.append(id);
    // The oldest previews give way: with a maximum of 2 and a, b playing, selecting c leaves b, c.
    // At 0 the new one goes too. A negative setting counts as 0, as the loop would otherwise go on
    // to remove from an empty list.
    const int maximum = std::max(0, m_settings->settings().autoPreviewMaxCount);
    while (m_autoPreviewIds.size() > maximum)
        m_autoPreviewIds.removeFirst();
    emit playingChanged();
}

void GalleryViewState::tap(const QString &id)
{
    if (!m_gallery || m_gallery->selectionMode())
        return;
    const std::optional<MediaItem> item = itemWithId(id);
    if (!item)
        return;
    const bool inlineMode = m_settings && m_settings->settings().videoPlaybackMode == VideoPlaybackMode::inline_;
    if (item->hasVideo && inlineMode) {
        // One clicked video plays at a time: tapping a, then b, leaves only b playing, and tapping
        // b again stops it.
        m_inlinePlayingId = m_inlinePlayingId == id ? QString() : id;
        emit playingChanged();
        return;
    }
    openItem(id);
}

void GalleryViewState::stopInline(const QString &id)
{
    bool changed = false;
    if (m_inlinePlayingId == id) {
        m_inlinePlayingId.clear();
        changed = true;
    }
    // Unlike ||, this runs the removal even when the clicked playback was stopped just above, so
    // the id leaves both places.
    changed |= m_autoPreviewIds.removeAll(id) > 0;
    if (changed)
        emit playingChanged();
}

void GalleryViewState::selectionModeChanged()
{
    // Entering selection mode stops a clicked playback; leaving it, the previews.
    if (m_gallery->selectionMode()) {
        if (m_inlinePlayingId.isEmpty())
            return;
        m_inlinePlayingId.clear();
    } else {
        if (m_autoPreviewIds.isEmpty())
            return;
        m_autoPreviewIds.clear();
    }
    emit playingChanged();
}

void GalleryViewState::setSelectedItem(std::optional<MediaItem> item)
{
    if (m_selectedItem == item)
        return;
    m_selectedItem = std::move(item);
    // Looked up on disk once per change and kept. It is set before the signal, which announces the
    // item and its video's address together.
    m_detailVideoUrl = findDetailVideo();
    emit selectedItemChanged();
    if (m_selectedItem)
        focusItem(m_selectedItem->id());  // back in the grid, the keyboard goes on from the item last shown
}

void GalleryViewState::openItem(const QString &id)
{
    const std::optional<MediaItem> item = itemWithId(id);
    if (!item)
        return;
    // The list has to be in place before the item is set: handlers of that signal may ask for the
    // position or the neighbours, which are searched for in it.
    m_detailItems = m_gallery->shownItems();
    setSelectedItem(item);
}

void GalleryViewState::closeItem()
{
    setSelectedItem(std::nullopt);
    m_detailItems = {};
}

// Searched by id on each call, so there is no stored index to keep in step. Empty when no item is
// open or the list does not hold it; the item then has no neighbours and no position.
std::optional<qsizetype> GalleryViewState::currentIndex() const
{
    if (!m_selectedItem)
        return std::nullopt;
    for (qsizetype i = 0; i < m_detailItems.size(); ++i)
        if (m_detailItems.at(i).id() == m_selectedItem->id())
            return i;
    return std::nullopt;
}

bool GalleryViewState::hasPrevious() const
{
    const auto index = currentIndex();
    return index && *index > 0;
}

bool GalleryViewState::hasNext() const
{
    const auto index = currentIndex();
    // Of 3 items, 0 and 1 have a next one and 2 has none: stepping does not wrap around.
    return index && *index < m_detailItems.size() - 1;
}

void GalleryViewState::previous()
{
    // The test ensures that the index exists and is above 0, so both the dereference and the
    // subtraction hold.
    if (hasPrevious())
        setSelectedItem(m_detailItems.at(*currentIndex() - 1));
}

void GalleryViewState::next()
{
    if (hasNext())
        setSelectedItem(m_detailItems.at(*currentIndex() + 1));
}

QVariantMap GalleryViewState::selectedItemData() const
{
    if (!m_selectedItem)
        return {};
    const MediaItem &item = *m_selectedItem;
    return {{QStringLiteral("id"), item.id()},
            {QStringLiteral("filename"), item.filename()},
            {QStringLiteral("imagePath"), item.imagePath()},
            {QStringLiteral("hasVideo"), item.hasVideo},
            {QStringLiteral("videoPath"), item.videoPath().value_or(QString())}};
}

// An empty URL stands for each way of having nothing to play: no open item, no video, a folder
// that is not local, or a file missing from the disk.
QUrl GalleryViewState::findDetailVideo() const
{
    const std::optional<QString> videoPath = m_selectedItem ? m_selectedItem->videoPath() : std::nullopt;
    if (!videoPath || !m_folderUrl.isLocalFile())
        return {};
    const QString path = QDir(m_folderUrl.toLocalFile()).filePath(*videoPath);
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

// Counts from 1: index 0 of 12 gives “1 / 12”.
QString GalleryViewState::position() const
{
    const auto index = currentIndex();
    return index ? QStringLiteral("%1 / %2").arg(*index + 1).arg(m_detailItems.size()) : QString();
}

// Index and id are stored before the signal, so that a handler sees a matching pair.
void GalleryViewState::setFocus(int index, const QString &id)
{
    if (m_focusedIndex == index && m_focusedId == id)
        return;
    m_focusedIndex = index;
    m_focusedId = id;
    emit focusChanged();
}

void GalleryViewState::focusIndex(int index)
{
    const ItemsAt shown = m_gallery ? m_gallery->shownItems() : ItemsAt();
    if (shown.isEmpty()) {
        setFocus(-1, {});
        return;
    }
    // Steps past either end stop there: of 10 items, 12 becomes 9 and -3 becomes 0. The upper
    // bound is valid only because an empty list has returned above.
    index = std::clamp(index, 0, int(shown.size()) - 1);
    setFocus(index, shown.at(index).id());
}

// An id that is not among the shown items leaves the focus where it was.
void GalleryViewState::focusItem(const QString &id)
{
    if (!m_gallery)
        return;
    const ItemsAt &shown = m_gallery->shownItems();
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown.at(i).id() == id)
            return setFocus(int(i), id);
}

void GalleryViewState::shownItemsChanged()
{
    if (m_focusedId.isEmpty() || !m_gallery)
        return;
    const ItemsAt &shown = m_gallery->shownItems();
    // Most changes leave the focused item where it was.
    if (m_focusedIndex >= 0 && m_focusedIndex < shown.size() && shown.at(m_focusedIndex).id() == m_focusedId)
        return;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown.at(i).id() == m_focusedId)
            return setFocus(int(i), m_focusedId);
    // When c goes from a, b, c, d, index 2 now holds d. When the last item goes, the index is
    // clamped to the new last one, and an empty list clears the focus.
    focusIndex(m_focusedIndex);  // gone: the item now in its place
}

// Gives the items an action applies to. With a and b selected, an empty id or a gives both, while
// c gives c alone and leaves the selection out of it. With nothing selected, an empty id means the
// focused item.
QStringList GalleryViewState::targetIds(const QString &id) const
{
    if (!m_gallery)
        return {};
    const QSet<QString> &selected = m_gallery->selectedIds();
    const QString &anchor = id.isEmpty() ? m_focusedId : id;
    if (!selected.isEmpty() && (id.isEmpty() || selected.contains(id))) {
        QStringList ids;
        ids.reserve(selected.size());
        // Walks the shown items, not the set, because a QSet has no order of its own: the ids come
        // out as the grid shows them.
        for (const MediaItem &item : m_gallery->shownItems())
            if (selected.contains(item.id()))
                ids.append(item.id());
        // Selected items a search or the view hides now still count.
        if (ids.size() < selected.size()) {
            const QSet<QString> listed(ids.cbegin(), ids.cend());
            for (const QString &other : selected)
                if (!listed.contains(other))
                    ids.append(other);
        }
        return ids;
    }
    return anchor.isEmpty() ? QStringList() : QStringList(anchor);
}

// Space toggles only in selection mode; otherwise the item opens in the detail view. That holds
// for videos set to play inline too, unlike in tap().
void GalleryViewState::activateFocused(bool space)
{
    if (m_focusedId.isEmpty() || !m_gallery)
        return;
    if (space && m_gallery->selectionMode())
        toggleSelection(m_focusedId);
    else
        openItem(m_focusedId);
}
