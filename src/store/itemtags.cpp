/*
 * Keeps the tags of all items in one shared number list, where each item owns one contiguous run
 * described by its span. Appending gives a new tag the next number and extends the run at the end
 * of the list. Lookups find the span by packed id and read the run in place, so an append can
 * invalidate the numbers returned earlier.
 */
#include "store/itemtags.h"

#include "store/mediaitem.h"

#include <algorithm>

void ItemTags::append(const QString &id, const QString &tag)
{
    auto number = m_numberOf.constFind(tag);
    if (number == m_numberOf.cend()) {
        number = m_numberOf.insert(tag, quint32(m_names.size()));
        m_names.append(tag);
    }
    Span &span = m_spans[PackedText(id)];
    if (m_lastId.isNull() || id != m_lastId) {
        if (span.count > 0) {
            // Come back to: its numbers move to the end, where it can grow.
            const QList<quint32> earlier = m_numbers.mid(span.start, span.count);
            m_numbers.append(earlier);
        }
        // With A's two numbers at 0 and 1 and B's at 2, returning to A copies its pair to 3 and 4,
        // so start becomes 5 - 2 = 3; places 0 and 1 stay behind unused.
        span.start = quint32(m_numbers.size() - span.count);
        m_lastId = id;
    }
    m_numbers.append(*number);
    ++span.count;
}

qsizetype ItemTags::numberOf(const QString &tag) const
{
    const auto number = m_numberOf.constFind(tag);
    return number == m_numberOf.cend() ? -1 : qsizetype(*number);
}

const ItemTags::Span *ItemTags::find(const PackedText &id) const
{
    const auto span = m_spans.constFind(id);
    return span == m_spans.cend() ? nullptr : &*span;
}

ItemTags::Numbers ItemTags::numbersOf(const QString &id) const
{
    return numbers(find(PackedText(id)));
}

ItemTags::Numbers ItemTags::numbersOf(const MediaItem &item) const
{
    return numbers(find(item.packedId()));
}

bool ItemTags::includes(Numbers numbers, qsizetype number)
{
    // The -1 for an unknown tag must be stopped before the cast, which would make it 4294967295.
    return number >= 0 && std::ranges::find(numbers, quint32(number)) != numbers.end();
}

QStringList ItemTags::of(const QString &id) const
{
    QStringList tags;
    const Numbers numbers = numbersOf(id);
    tags.reserve(qsizetype(numbers.size()));
    for (const quint32 number : numbers)
        tags.append(m_names[number]);
    return tags;
}

bool ItemTags::operator==(const ItemTags &other) const
{
    // With equal counts, checking one side's ids is enough.
    if (m_spans.size() != other.m_spans.size())
        return false;
    for (auto it = m_spans.cbegin(); it != m_spans.cend(); ++it) {
        // An id absent from the other side gives an empty run, which differs in size from any
        // stored one.
        const Numbers mine = numbers(*it), theirs = other.numbers(other.find(it.key()));
        if (mine.size() != theirs.size())
            return false;
        // Texts are compared place by place, so the order of adding matters.
        for (size_t i = 0; i < mine.size(); ++i)
            if (m_names[mine[i]] != other.m_names[theirs[i]])
                return false;
    }
    return true;
}
