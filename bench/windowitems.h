#pragma once

// Items of the application's window, found the way a test finds them: by
// walking the item tree, for the benchmarks that drive the real window.

#include <QQuickItem>
#include <QString>

#include <functional>

namespace windowitems {

// Calls `visit` on `item` and its descendants, depth first, while it says true.
inline void visitItems(QQuickItem *item, const std::function<bool(QQuickItem *)> &visit)
{
    if (!item || !visit(item))
        return;
    for (QQuickItem *child : item->childItems())
        visitItems(child, visit);
}

inline QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    QQuickItem *found = nullptr;
    visitItems(root, [&](QQuickItem *item) {
        if (item->objectName() == objectName)
            found = item;
        return !found;
    });
    return found;
}

} // namespace windowitems
