/*
 * Formats times as UTC text, converts them to and from seconds counted from 2001, and makes random
 * identifiers. Both QString timestamp forms end in isoTimestampUtf8, which does the calendar
 * arithmetic. The reference-date functions go in opposite directions through whole milliseconds.
 * newUuidStrings draws the random bytes for a whole batch in one call, and newUuidString is a
 * batch of one.
 */
#include "shared/timestamps.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

std::string isoTimestampUtf8(qint64 secondsSinceEpoch)
{
    // By hand, without the C library's time conversion (which takes a lock
    // each call): the scanner stamps hundreds of thousands of rows at once.
    // The civil date of a day number, after Howard Hinnant's algorithm.
    qint64 days = secondsSinceEpoch / 86400;
    qint64 seconds = secondsSinceEpoch % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -1
    // becomes day -1, second 86399, which prints as 23:59:59.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, so that a leap day falls at the end of a counted year.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0: dayOfYear 306 gives month 10 and day 1, which is 1 January,
    // and the year below goes up by one.
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2);

    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", qlonglong(year),
                                qlonglong(month), qlonglong(day), qlonglong(seconds / 3600),
                                qlonglong(seconds / 60 % 60), qlonglong(seconds % 60));
    return std::string(text, size_t(n));
}

QString isoTimestamp(qint64 secondsSinceEpoch)
{
    const std::string text = isoTimestampUtf8(secondsSinceEpoch);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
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
    // Rounded, not truncated: a decimal fraction held in a double may lie just below its
    // millisecond.
    return QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}


std::vector<std::string> newUuidStrings(qsizetype count)
{
    // Four 32-bit words are the 16 bytes of one id, so id i starts at word 4 * i.
    std::vector<quint32> random(size_t(count) * 4);
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    static constexpr char hex[] = "0123456789ABCDEF";
    std::vector<std::string> ids;
    ids.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        auto *bytes = reinterpret_cast<unsigned char *>(random.data() + 4 * i);
        bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4: random
        bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
        std::string &id = ids.emplace_back();
        id.reserve(36);
        for (int b = 0; b < 16; ++b) {
            if (b == 4 || b == 6 || b == 8 || b == 10)
                id += '-';
            id += hex[bytes[b] >> 4];
            id += hex[bytes[b] & 0x0f];
        }
    }
    return ids;
}

QString newUuidString()
{
    return QString::fromStdString(newUuidStrings(1).front());
}
