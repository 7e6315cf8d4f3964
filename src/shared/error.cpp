/*
 * Builds Error values from SQLite codes and errno values, and turns them into text: description()
 * for logs, operator<< for QDebug.
 */
#include "shared/error.h"

#include <cstring>

Error Error::sqlite(int code, const QString &message)
{
    return {QStringLiteral("SQLite"), code, message};
}

Error Error::fileSystem(int errnoValue, const QString &path)
{
    QString text = QString::fromLocal8Bit(std::strerror(errnoValue));
    if (!path.isEmpty())
        text += QStringLiteral(": ") + path;
    return {QStringLiteral("FileSystem"), errnoValue, text};
}

QString Error::description() const
{
    // Only this domain shows its code: 5 with message "busy" gives "SQLite error 5: busy"; others
    // return the bare message.
    if (domain == QLatin1String("SQLite"))
        return QStringLiteral("SQLite error %1: %2").arg(code).arg(message);
    return message;
}

QDebug operator<<(QDebug debug, const Error &error)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << error.domain << '(' << error.code << "): " << error.message;
    return debug;
}
