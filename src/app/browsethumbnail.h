#pragma once

#include "import/browsegalleryviewmodel.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>

// A card's picture in the browse gallery: the thumbnail the gallery holds for
// `postId`, filling the item (cropped, not stretched) inside corners rounded
// by `radius`. Draws nothing while there is none; follows the gallery when
// the thumbnail arrives or is dropped.
class BrowseThumbnail : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BrowseGalleryViewModel *gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    Q_PROPERTY(QString postId READ postId WRITE setPostId NOTIFY postIdChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit BrowseThumbnail(QQuickItem *parent = nullptr);

    BrowseGalleryViewModel *gallery() const { return m_gallery; }
    void setGallery(BrowseGalleryViewModel *gallery);
    QString postId() const { return m_postId; }
    void setPostId(const QString &id);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

signals:
    void galleryChanged();
    void postIdChanged();
    void radiusChanged();

private:
    QPointer<BrowseGalleryViewModel> m_gallery;
    QString m_postId;
    qreal m_radius = 0;
};
