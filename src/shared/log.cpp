#include "shared/log.h"

#include <QMutex>

#include <cstdio>

void logLine(const QString &line)
{
    static QMutex mutex;  // one whole line at a time, whichever thread logs
    const QByteArray bytes = line.toUtf8();
    QMutexLocker lock(&mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
