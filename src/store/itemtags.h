#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "shared/packedtext.h"

#include <span>

struct MediaItem;

// Every item's tags, held compactly for a large library: each distinct tag's
// text once, and for each item that carries any, its tags as numbers in that
// list, in the order they were added. A copy shares everything it holds.
class ItemTags
{
public:
    using Numbers = std::span<const quint32>;

    // Adds a tag to an item; an item's tags are expected to come together
    // (a tag added to an earlier item again still counts, at a cost).
    void append(const QString &id, const QString &tag);

    // The distinct tags; an item's numbers are places in this list.
    const QStringList &names() const { return m_names; }
    // The number of a tag, or -1 when no item carries it.
    qsizetype numberOf(const QString &tag) const;
    // The item's tags as numbers; empty when it carries none.
    Numbers numbersOf(const QString &id) const;
    Numbers numbersOf(const MediaItem &item) const;
    // The item's tags as texts; empty when it carries none.
    QStringList of(const QString &id) const;
    bool contains(const QString &id) const { return find(PackedText(id)) != nullptr; }
    // Whether an item's numbers include the tag of this number.
    static bool includes(Numbers numbers, qsizetype number);
    // How many items carry a tag.
    qsizetype size() const { return m_spans.size(); }
    bool isEmpty() const { return m_spans.isEmpty(); }
    // Calls take(id, numbers) for each item that carries a tag, in no
    // particular order.
    template <typename Take>
    void forEach(const Take &take) const
    {
        for (auto it = m_spans.cbegin(); it != m_spans.cend(); ++it)
            take(it.key().toString(), numbers(*it));
    }

    // The same items with the same tags, however numbered.
    bool operator==(const ItemTags &other) const;

private:
    struct Span
    {
        quint32 start = 0, count = 0;
    };
    Numbers numbers(const Span *span) const
    {
        return span ? Numbers(m_numbers.constData() + span->start, span->count) : Numbers();
    }
    Numbers numbers(const Span &span) const { return numbers(&span); }
    // The item's span; null when it carries no tag.
    const Span *find(const PackedText &id) const;

    QHash<PackedText, Span> m_spans;  // by the item's id
    QList<quint32> m_numbers;
    QStringList m_names;
    QHash<QString, quint32> m_numberOf;
    QString m_lastId;  // the item appended to last, whose span ends the numbers
};
