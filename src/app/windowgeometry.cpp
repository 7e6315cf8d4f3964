/*
 * Stores the window's position and size as one QRect in QSettings and applies them again
 * separately, size first.
 */
#include "app/windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace WindowGeometry {

void restore(QWindow *window)
{
    // With nothing stored this is a null QRect, which is invalid, so the window stays untouched.
    const QRect stored = QSettings().value(key).toRect();
    if (!window || !stored.isValid())
        return;
    const QSize size = stored.size().expandedTo(window->minimumSize());
    window->resize(size);
    const QRect placed(stored.topLeft(), size);
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Any overlap with a screen's available area is enough; otherwise only the size is
        // restored.
        if (screen->availableGeometry().intersects(placed)) {
            window->setPosition(stored.topLeft());
            break;
        }
    }
}

void save(const QWindow *window)
{
    if (window && window->width() > 0 && window->height() > 0)
        QSettings().setValue(key, QRect(window->position(), window->size()));
}

} // namespace WindowGeometry
