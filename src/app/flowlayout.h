#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>

// Lays its children out left to right at their implicit sizes, starting a
// new row when the next one would pass the right edge; `spacing` apart on a
// row and between rows. A child wider than a row still starts that row.
// The implicit width is that of a layout with no width (one child per row),
// the implicit height that of a layout in the item's own width.
class FlowLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    struct Arrangement
    {
        QList<QPointF> positions;
        // The widest row, including the spacing after its last child, and
        // the bottom of the last row.
        QSizeF size;
    };
    static Arrangement arrange(const QList<QSizeF> &sizes, qreal width, qreal spacing);

    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QList<QQuickItem *> shownChildren() const;
    void watch(QQuickItem *child);

    qreal m_spacing = 0;
};
