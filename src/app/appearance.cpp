/*
 * Works out whether the application is dark or light and turns that into a palette. The desktop's
 * preference arrives over D-Bus in two ways, one asynchronous read at construction and a change
 * signal afterwards, and both end in setSystemDark(). That value and the theme given to setTheme()
 * meet in update(), the one place that sets m_dark, applies the palette and emits darkChanged. The
 * palette and the colour map are both built from palette(), so they agree for the same m_dark.
 */
#include "app/appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrapped(QVariant value)
{
    // Each pass removes one wrapper, so a value that arrives bare passes through unchanged.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light.
bool prefersDark(const QVariant &value)
{
    // A value that does not convert to a number gives 0 here and so counts as not dark, as 0 and 2
    // do.
    return unwrapped(value).toUInt() == 1;
}

} // namespace

Appearance::Appearance(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        // The slot is looked up by its text at run time, so renaming settingChanged or changing
        // its parameter would still compile but leave live changes unheard. Subscribing comes
        // before the read so that a change made in between is not missed.
        m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QDBusMessage)));
        readColorScheme();
    }
}

void Appearance::readColorScheme()
{
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Asked without waiting: no portal means no answer, and light stays.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 2000), this);
    // The watcher is a child of this object, which is also the connection's context, so an answer
    // arriving after destruction calls nothing. An error, including the 2000 ms timeout, leaves
    // m_systemDark as it was.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            setSystemDark(prefersDark(reply.argumentAt(0)));
        // Deleted later because the watcher is still emitting the signal that runs this lambda.
        call->deleteLater();
    });
}

void Appearance::settingChanged(const QDBusMessage &message)
{
    // SettingChanged(namespace, key, value)
    const QList<QVariant> arguments = message.arguments();
    // The signal reports other settings too. The size is tested first, which keeps the indexing
    // within the list.
    if (arguments.size() == 3 && arguments[0].toString() == appearanceNamespace
        && arguments[1].toString() == colorSchemeKey)
        setSystemDark(prefersDark(arguments[2]));
}

void Appearance::setTheme(Theme theme)
{
    m_theme = theme;
    update();
}

void Appearance::setSystemDark(bool dark)
{
    // Recorded even while the theme forces light or dark, so a later switch to Theme::system has
    // the desktop's latest value at hand.
    if (m_systemDark != dark) {
        m_systemDark = dark;
        emit systemDarkChanged();
    }
    // Runs even when the value is unchanged: a first answer of "light" matches the initial false,
    // yet the palette may still have to be applied once.
    update();
}

void Appearance::update()
{
    // With the desktop dark, Theme::system gives true and a forced light theme gives false.
    const bool dark = m_theme == Theme::dark || (m_theme == Theme::system && m_systemDark);
    const bool changed = dark != m_dark;
    m_dark = dark;
    // m_dark starts false, so a light start is no change; m_applied is what gets the light palette
    // set that first time. The cast skips processes that have only a QCoreApplication, which has
    // no palette.
    if (m_appliesPalette && (changed || !m_applied) && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setPalette(palette(dark));
        m_applied = true;
    }
    // Emitted last, so that handlers find m_dark and the palette already updated.
    if (changed)
        emit darkChanged();
}

QVariantMap Appearance::colors() const
{
    // Built from m_dark rather than read from the application, so the map is right even when
    // setAppliesPalette(false) keeps the palette from being set.
    const QPalette p = palette(m_dark);
    const QList<std::pair<const char *, QPalette::ColorRole>> roles{
        {"window", QPalette::Window},          {"windowText", QPalette::WindowText},
        {"base", QPalette::Base},              {"alternateBase", QPalette::AlternateBase},
        {"text", QPalette::Text},              {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},  {"brightText", QPalette::BrightText},
        {"highlight", QPalette::Highlight},    {"highlightedText", QPalette::HighlightedText},
        {"placeholderText", QPalette::PlaceholderText},
        {"light", QPalette::Light},            {"midlight", QPalette::Midlight},
        {"mid", QPalette::Mid},                {"dark", QPalette::Dark},
        {"shadow", QPalette::Shadow},          {"toolTipBase", QPalette::ToolTipBase},
        {"toolTipText", QPalette::ToolTipText}, {"link", QPalette::Link},
    };
    QVariantMap colors;
    for (const auto &[name, role] : roles)
        colors.insert(QLatin1String(name), p.color(QPalette::Active, role));
    colors.insert(QStringLiteral("disabledText"), p.color(QPalette::Disabled, QPalette::Text));
    colors.insert(QStringLiteral("disabledButtonText"), p.color(QPalette::Disabled, QPalette::ButtonText));
    colors.insert(QStringLiteral("disabledWindowText"), p.color(QPalette::Disabled, QPalette::WindowText));
    return colors;
}

QPalette Appearance::palette(bool dark)
{
    // Filled by position: both lists below must give their 16 colours in exactly this field order,
    // since a swapped pair would still compile.
    struct Colours
    {
        QColor window, text, base, alternateBase, button, highlight, highlightedText, placeholder, disabledText, link,
            light, midlight, mid, darker, shadow, tooltip;
    };
    const Colours c = dark ? Colours{"#2a2b2e", "#e8e8ea", "#1e1f22", "#26272a", "#37383c", "#3d7fd9", "#ffffff",
                                     "#8a8b90", "#6e6f74", "#6aa8ff", "#4a4b50", "#404146", "#2f3034", "#1a1b1d",
                                     "#0e0e10", "#37383c"}
                           : Colours{"#efeff1", "#1d1d20", "#ffffff", "#f5f5f7", "#f4f4f6", "#2f6fd0", "#ffffff",
                                     "#8a8a90", "#a0a0a6", "#1f5fbf", "#ffffff", "#f7f7f9", "#c4c4c8", "#9c9ca2",
                                     "#5a5a60", "#ffffdc"};
    QPalette p;
    // Inactive gets the same colours as Active, so the window does not change when it loses focus;
    // Disabled differs only in its text colours and highlight.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, disabled ? c.disabledText : c.text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::ToolTipBase, c.tooltip);
        p.setColor(group, QPalette::ToolTipText, dark ? c.text : QColor("#1d1d20"));
        p.setColor(group, QPalette::PlaceholderText, c.placeholder);
        p.setColor(group, QPalette::Text, disabled ? c.disabledText : c.text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, disabled ? c.disabledText : c.text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, c.light);
        p.setColor(group, QPalette::Midlight, c.midlight);
        p.setColor(group, QPalette::Mid, c.mid);
        p.setColor(group, QPalette::Dark, c.darker);
        p.setColor(group, QPalette::Shadow, c.shadow);
        p.setColor(group, QPalette::Highlight, disabled ? c.mid : c.highlight);
        p.setColor(group, QPalette::HighlightedText, c.highlightedText);
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
    }
    return p;
}
