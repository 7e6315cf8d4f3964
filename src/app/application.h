#pragma once

#include <functional>

class QGuiApplication;
class QQuickWindow;

#include <QString>

// The application as main() runs it: names, style and icons, the shared
// objects, the main window. `folder`, when given, is opened as a library
// (added first if need be). `onWindow`, when given, sees the window once it
// exists (the start-up benchmark watches its first frame).
int runLumivane(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindow = {},
                const QString &folder = {});
