#include "shared/timestamps.h"

#include <QUuid>

#include <cmath>
#include <cstdio>
#include <ctime>

QString isoTimestamp(qint64 secondsSinceEpoch)
{
    // Formatted by hand: the scanner stamps tens of thousands of rows at once.
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return QString::fromLatin1(text, n);
}

QString isoTimestamp(const QDateTime &time)
{
    return isoTimestamp(time.toSecsSinceEpoch());
}

namespace {
constexpr qint64 referenceDateMSecs = 978307200000;  // 2001-01-01T00:00:00Z
}

double secondsSinceReferenceDate(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
