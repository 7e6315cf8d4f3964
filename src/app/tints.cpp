/*
 * Picks a status colour by exact, case-sensitive name, so "Green" or an empty tint falls through
 * to the caller's primary.
 */
#include "app/tints.h"

QColor Tints::of(const QString &tint, const QColor &primary, const QColor &secondary)
{
    if (tint == QLatin1String("green"))
        return green();
    if (tint == QLatin1String("red"))
        return red();
    if (tint == QLatin1String("orange"))
        return orange();
    if (tint == QLatin1String("blue"))
        return blue();
    return tint == QLatin1String("secondary") ? secondary : primary;
}
