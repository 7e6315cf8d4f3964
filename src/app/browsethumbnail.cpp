/*
 * Paints one gallery picture, looked up by id each time it paints, so no copy is kept here that
 * could go stale. The setters store a value, ask for a repaint and then signal, or return early
 * when nothing changes. The gallery's own signal asks for a repaint only when it names the id
 * shown.
 */
#include "app/browsethumbnail.h"


#include <QPainter>
#include <QPainterPath>

BrowseThumbnail::BrowseThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrowseThumbnail::setGallery(BrowseGalleryViewModel *gallery)
{
    if (m_gallery == gallery)
        return;
    // Without this the former gallery would go on repainting the item.
    if (m_gallery)
        disconnect(m_gallery, nullptr, this, nullptr);
    m_gallery = gallery;
    if (m_gallery)
        connect(m_gallery, &BrowseGalleryViewModel::thumbnailChanged, this, [this](const QString &id) {
            if (id == m_postId)
                update();
        });
    update();
    emit galleryChanged();
}

void BrowseThumbnail::setPostId(const QString &id)
{
    if (m_postId == id)
        return;
    m_postId = id;
    update();
    emit postIdChanged();
}

void BrowseThumbnail::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    update();
    emit radiusChanged();
}

void BrowseThumbnail::paint(QPainter *painter)
{
    if (!m_gallery)
        return;
    const QImage image = m_gallery->thumbnail(m_postId);
    if (image.isNull() || width() <= 0 || height() <= 0)
        return;
    // The largest part of the picture with the item's proportions, centred.
    const QSizeF area = QSizeF(width(), height()).scaled(image.size(), Qt::KeepAspectRatio);
    // For a 400x300 picture in a 100x100 item, area is 300x300 and source starts at (50, 0), so 50
    // pixels are cut off at the left and at the right.
    const QRectF source((image.width() - area.width()) / 2, (image.height() - area.height()) / 2, area.width(),
                        area.height());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(QRectF(0, 0, width(), height()), image, source);
}
