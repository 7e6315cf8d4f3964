/*
 * Wraps child items into rows. The arithmetic sits in arrange, which works on sizes alone and
 * touches no item. A change to a child, the width or the spacing only calls polish, so several
 * changes before a frame lead to one updatePolish, which measures the shown children and writes
 * back positions and sizes.
 */
#include "app/flowlayout.h"

#include <algorithm>

FlowLayout::Arrangement FlowLayout::arrange(const QList<QSizeF> &sizes, qreal width, qreal spacing)
{
    Arrangement out;
    qreal x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSizeF &size : sizes) {
        // With width 100, spacing 10 and items 40, 40 and 30 wide, the second ends at 90 and the
        // third would end at 130, so it wraps. The test on x keeps an item that is too wide from
        // leaving an empty row above it.
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        out.positions.append({x, y});
        x += size.width() + spacing;
        widest = std::max(widest, x);
        rowHeight = std::max(rowHeight, size.height());
    }
    out.size = {widest, y + rowHeight};
    return out;
}

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void FlowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    emit spacingChanged();
    polish();
}

QList<QQuickItem *> FlowLayout::shownChildren() const
{
    // As Qt's own positioners do, an item with no size takes no place: a
    // Repeater that makes the chips is such a child of the layout.
    QList<QQuickItem *> shown;
    for (QQuickItem *child : childItems())
        if (child->isVisible() && child->implicitWidth() > 0 && child->implicitHeight() > 0)
            shown.append(child);
    return shown;
}

void FlowLayout::updatePolish()
{
    const QList<QQuickItem *> children = shownChildren();
    QList<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem *child : children)
        sizes.append({child->implicitWidth(), child->implicitHeight()});

    // Set before width() is read below, because an item given no width of its own takes its
    // implicit width.
    setImplicitWidth(arrange(sizes, 0, m_spacing).size.width());
    const Arrangement placed = arrange(sizes, width(), m_spacing);
    setImplicitHeight(placed.size.height());
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(placed.positions[i]);
        children[i]->setSize(sizes[i]);
    }
}

void FlowLayout::watch(QQuickItem *child)
{
    // Hidden children are watched too, since showing one must lay out the rest again.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A removed child may live on under another parent and must not polish this layout.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // Height does not affect wrapping, so the height set by updatePolish calls for no further
    // pass.
    if (newGeometry.width() != oldGeometry.width())
        polish();
    QQuickItem::geometryChange(newGeometry, oldGeometry);
}
