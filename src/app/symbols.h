#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QHash>
#include <QObject>
#include <QString>

// The one table from the symbol names the screens use ("gear", "eye.slash",
// ...) to freedesktop icon names, drawn by the icon theme (Breeze installed as
// the fallback, so each shows on a bare system), or to the program's own
// "lumivane-..." symbols (src/app/symbols) where a theme's icon loses its
// inner mark when drawn in one colour.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static const QHash<QString, QString> &table();
    // The icon name for a symbol; an unknown symbol gives its own name.
    Q_INVOKABLE static QString icon(const QString &symbol);

    // Makes Breeze the fallback theme, and the theme itself where the
    // platform names none (no desktop session, the offscreen platform).
    static void installIconTheme();
};
