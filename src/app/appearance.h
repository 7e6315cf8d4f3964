#pragma once

#include "store/usersettings.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPalette>
#include <QVariantMap>


// The window's appearance: light or dark. The active library's `theme`
// setting forces one, or (`system`) follows the desktop's colour scheme as
// the XDG desktop portal reports it ("org.freedesktop.appearance"
// "color-scheme", followed live), light when no portal answers. The result
// becomes the application's palette, which the Fusion style draws with.
class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
    // The palette's colours by role name ("window", "text", ...), for the
    // window to draw with; disabled colours under "disabledText" and the like.
    Q_PROPERTY(QVariantMap colors READ colors NOTIFY darkChanged)

public:
    // Asks the portal on `bus` (the session bus by default).
    explicit Appearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);
    bool dark() const { return m_dark; }
    bool systemDark() const { return m_systemDark; }

    // Whether the window's palette follows dark(); tests that only read the
    // state leave the application's palette alone.
    void setAppliesPalette(bool on) { m_appliesPalette = on; }

    static QPalette palette(bool dark);
    QVariantMap colors() const;

signals:
    void darkChanged();
    void systemDarkChanged();

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    void readColorScheme();
    void setSystemDark(bool dark);
    void update();

    QDBusConnection m_bus;
    Theme m_theme = Theme::system;
    bool m_systemDark = false;
    bool m_dark = false;
    bool m_appliesPalette = true;
    bool m_applied = false;
};
