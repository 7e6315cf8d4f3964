#include "store/tags.h"

#include <QTextBoundaryFinder>

namespace {

bool isTrimmed(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString normalizeTag(const QString &tag)
{
    const QString lower = tag.toLower();
    qsizetype begin = 0, end = lower.size();
    // Surrogate pairs never hold a space separator, so code units suffice here.
    while (begin < end && isTrimmed(lower[begin]))
        ++begin;
    while (end > begin && isTrimmed(lower[end - 1]))
        --end;
    QString trimmed = lower.mid(begin, end - begin);

    // Count user-perceived characters (grapheme clusters): "é" written with a
    // combining accent, or a flag emoji, is one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == maxTagLength) {
            trimmed.truncate(graphemes.position());
            break;
        }
    }
    return trimmed;
}

QStringList normalizeTags(const QStringList &tags)
{
    QStringList out;
    out.reserve(tags.size());
    for (const QString &tag : tags)
        if (QString normalized = normalizeTag(tag); !normalized.isEmpty())
            out.append(std::move(normalized));
    return out;
}
