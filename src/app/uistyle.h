#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QColor>
#include <QObject>

// The look every screen shares, defined once: corner radii, spacing, the
// padding of sheets and alerts, and how far disabled controls are dimmed.
// Colours come from the palette (light or dark, see Appearance); the shared
// controls (AppButton, ...) take these from here and no screen styles a
// control by hand.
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

    Q_INVOKABLE static bool isDark(const QColor &window) { return window.lightnessF() < 0.5; }
    // The edge of a raised surface (a sheet, a card) on `window`, visible in
    // both themes.
    Q_INVOKABLE static QColor edge(const QColor &window)
    {
        return isDark(window) ? window.lighter(190) : window.darker(125);
    }
};
