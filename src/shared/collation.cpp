#include "shared/collation.h"

#include <QLocale>

QCollator userCollator()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        // English has no tailoring of its own: its order is the root order.
        return QCollator(QLocale(QLocale::English));
    return QCollator(locale);
}
