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

QDebug operator<<(QDebug debug, const Error &error)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << error.domain << '(' << error.code << "): " << error.message;
    return debug;
}
