#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// One distinct tag of a library: how many items carry it, and when it was last
// newly attached to one (the greatest createdAt of its rows).
struct TagInfo
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(QString latestDate MEMBER latestDate)
public:
    QString name;
    int count = 0;
    QString latestDate;

    bool operator==(const TagInfo &) const = default;
};

// What a bulk tag update does with the tags it is given.
enum class TagAction { add, remove };

// The form every written tag takes: lower case; Unicode space separators and
// tabs trimmed at both ends (line breaks kept); at most 50 user-perceived
// characters. Gives an empty text for a tag that is to be dropped.
QString normalizeTag(const QString &tag);
// Normalises each tag in order, dropping the empty ones; duplicates stay.
QStringList normalizeTags(const QStringList &tags);

constexpr int maxTagLength = 50;
