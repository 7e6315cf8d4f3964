#pragma once

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

// Time texts written into a library database: UTC, second precision, a literal
// "Z" ("2025-03-07T14:05:09Z"), so that comparing the texts orders them in time.
QString isoTimestamp(qint64 secondsSinceEpoch);
std::string isoTimestampUtf8(qint64 secondsSinceEpoch);
QString isoTimestamp(const QDateTime &time);
inline QString isoTimestampNow() { return isoTimestamp(QDateTime::currentSecsSinceEpoch()); }

// Dates in the state files ("libraries.json", "paired-devices.json") are
// seconds since 2001-01-01T00:00:00Z, with a fractional part.
double secondsSinceReferenceDate(const QDateTime &time);
QDateTime dateFromReferenceSeconds(double seconds);

// A new random identifier in upper-case 8-4-4-4-12 form.
QString newUuidString();
// `count` of them at once, as UTF-8, from one read of the system's randomness.
std::vector<std::string> newUuidStrings(qsizetype count);
