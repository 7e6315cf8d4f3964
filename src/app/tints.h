#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QColor>
#include <QObject>
#include <QString>

// The status colours of the screens, the same hues in both themes.
class Tints : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)

public:
    using QObject::QObject;

    static QColor green() { return QColor(0x2e, 0x9a, 0x48); }
    static QColor red() { return QColor(0xd2, 0x3c, 0x3c); }
    static QColor orange() { return QColor(0xe0, 0x78, 0x00); }
    static QColor blue() { return QColor(0x2f, 0x7f, 0xe8); }

    // The colour of a status part's tint: "green", "red", "orange", "blue";
    // "secondary" and anything else give the secondary and primary colours.
    Q_INVOKABLE static QColor of(const QString &tint, const QColor &primary, const QColor &secondary);
};
