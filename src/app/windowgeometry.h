#pragma once

#include <QString>

class QWindow;

// Keeps the main window's size and position between runs, in the user
// defaults under "windowGeometry".
namespace WindowGeometry {

inline const QString key = QStringLiteral("windowGeometry");

// Puts the window where it was, no smaller than its minimum size; a
// position on no screen any more (a monitor unplugged) is dropped.
void restore(QWindow *window);
void save(const QWindow *window);

} // namespace WindowGeometry
