#include "shared/log.h"

#include <QMutex>

#include <cstdio>

void logLine(const QString &line)
{
    static QMutex mutex;  // one whole line at a time, whichever thread logs
    // Text from outside (a page's message, a post id) cannot start a line of its own.
    QString text = line;
    for (QChar &c : text)
        if (c.unicode() < 0x20 && c != u'\t')
            c = QChar(0xFFFD);
    const QByteArray bytes = text.toUtf8();
    QMutexLocker lock(&mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
