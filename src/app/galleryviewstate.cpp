#include "app/galleryviewstate.h"

#include "gallery/libraryviewmodel.h"
#include "store/settingsviewmodel.h"

#include <QDir>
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
    if (m_gallery)
        connect(m_gallery, &LibraryViewModel::selectionModeChanged, this, &GalleryViewState::selectionModeChanged);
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
    return !id.isEmpty() && (m_inlinePlayingId == id || m_autoPreviewIds.contains(id));
}

void GalleryViewState::toggleSelection(const QString &id)
{
    if (!m_gallery)
        return;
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
    m_autoPreviewIds.removeAll(id);
    m_autoPreviewIds.append(id);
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
    m_detailVideoUrl = findDetailVideo();
    emit selectedItemChanged();
}

void GalleryViewState::openItem(const QString &id)
{
    const std::optional<MediaItem> item = itemWithId(id);
    if (!item)
        return;
    m_detailItems = m_gallery->shownItems();
    setSelectedItem(item);
}

void GalleryViewState::closeItem()
{
    setSelectedItem(std::nullopt);
    m_detailItems.clear();
}

std::optional<qsizetype> GalleryViewState::currentIndex() const
{
    if (!m_selectedItem)
        return std::nullopt;
    for (qsizetype i = 0; i < m_detailItems.size(); ++i)
        if (m_detailItems.at(i).id == m_selectedItem->id)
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
    return index && *index < m_detailItems.size() - 1;
}

void GalleryViewState::previous()
{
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
    return {{QStringLiteral("id"), item.id},
            {QStringLiteral("filename"), item.filename},
            {QStringLiteral("imagePath"), item.imagePath},
            {QStringLiteral("hasVideo"), item.hasVideo},
            {QStringLiteral("videoPath"), item.videoPath.value_or(QString())}};
}

QUrl GalleryViewState::findDetailVideo() const
{
    if (!m_selectedItem || !m_selectedItem->videoPath || !m_folderUrl.isLocalFile())
        return {};
    const QString path = QDir(m_folderUrl.toLocalFile()).filePath(*m_selectedItem->videoPath);
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

QString GalleryViewState::position() const
{
    const auto index = currentIndex();
    return index ? QStringLiteral("%1 / %2").arg(*index + 1).arg(m_detailItems.size()) : QString();
}
