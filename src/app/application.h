#pragma once

#include <functional>

class QGuiApplication;
class QQuickWindow;

#include <QString>

class SingleInstance;

// The application as main() runs it: names, style and icons, the shared
// objects, the main window. `folder`, when given, is opened as a library
// (added first if need be). `onWindow`, when given, sees the window once it
// exists (the start-up benchmark watches its first frame).
// `instance`, when given, brings the window forward and opens the folders
// later starts hand over.
int runLumivane(QGuiApplication &app, const std::function<void(QQuickWindow *)> &onWindow = {},
                const QString &folder = {}, SingleInstance *instance = nullptr);
