#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QColor>
#include <QObject>
#include <QString>

// The look every screen shares, defined once: corner radii, spacing, the
// padding of sheets and alerts, how far disabled controls are dimmed, and the
// status colours (the same hues in both themes). The other colours come from
// the palette (light or dark, see Appearance); the shared controls
// (AppButton, ...) take these from here and no screen styles a control by
// hand.
class UiStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int controlRadius MEMBER controlRadius CONSTANT)
    Q_PROPERTY(int cardRadius MEMBER cardRadius CONSTANT)
    Q_PROPERTY(int sheetRadius MEMBER sheetRadius CONSTANT)
    Q_PROPERTY(int spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(int sheetPadding MEMBER sheetPadding CONSTANT)
    Q_PROPERTY(int controlHeight MEMBER controlHeight CONSTANT)
    Q_PROPERTY(qreal disabledOpacity MEMBER disabledOpacity CONSTANT)
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)

public:
    using QObject::QObject;

    int controlRadius = 6;  // buttons, fields, segments
    int cardRadius = 8;     // gallery tiles, tag cards
    int sheetRadius = 10;   // sheets, alerts, pop-overs
    int spacing = 8;
    int sheetPadding = 20;
    int controlHeight = 30;
    // A disabled control's label and symbol, of their enabled strength.
    qreal disabledOpacity = 0.4;
    // The dim behind a sheet or an alert.
    QColor scrim = QColor::fromRgbF(0, 0, 0, 0.4);

    // Status colours: done, failed, under way, chosen.
    static QColor green() { return QColor(0x2e, 0x9a, 0x48); }
    static QColor red() { return QColor(0xd2, 0x3c, 0x3c); }
    static QColor orange() { return QColor(0xe0, 0x78, 0x00); }
    static QColor blue() { return QColor(0x2f, 0x7f, 0xe8); }

    // The colour of a status part's tint: "green", "red", "orange", "blue";
    // "secondary" and anything else give the secondary and primary colours.
    Q_INVOKABLE static QColor tint(const QString &name, const QColor &primary, const QColor &secondary)
    {
        if (name == QLatin1String("green"))
            return green();
        if (name == QLatin1String("red"))
            return red();
        if (name == QLatin1String("orange"))
            return orange();
        if (name == QLatin1String("blue"))
            return blue();
        return name == QLatin1String("secondary") ? secondary : primary;
    }

    Q_INVOKABLE static bool isDark(const QColor &window) { return window.lightnessF() < 0.5; }
    // The edge of a raised surface (a sheet, a card) on `window`, visible in
    // both themes.
    Q_INVOKABLE static QColor edge(const QColor &window)
    {
        return isDark(window) ? window.lighter(190) : window.darker(125);
    }
};
