#include "store/mediaitem.h"

#include <QList>

namespace {

// The endings a thread has met, each held once; a short list, since a
// library's files end in a handful of ways.
QString sharedEnding(QStringView ending)
{
    thread_local QList<QString> endings;
    for (const QString &known : std::as_const(endings))
        if (known == ending)
            return known;
    if (endings.size() >= 32)
        endings.removeFirst();
    endings.append(ending.toString());
    return endings.constLast();
}

// The usual form of a date: every 'd' a digit.
constexpr char dateForm[] = "dddd-dd-ddTdd:dd:ddZ";
constexpr qsizetype dateLength = sizeof dateForm - 1;

// `path` as what follows `base`: only the short ending of a name that begins
// with its base name ("IMG_0001" for "IMG_0001.JPG") is kept, shared; any
// other name is kept whole.
void splitName(const QString &base, const QString &path, QString &rest, bool &whole)
{
    whole = base.isEmpty() || !path.startsWith(base) || path.size() - base.size() > 16;
    rest = whole ? path : sharedEnding(QStringView(path).mid(base.size()));
}

}  // namespace

QString MediaItem::imagePath() const
{
    return m_imageWhole ? m_imageRest : filename + m_imageRest;
}

void MediaItem::setImagePath(const QString &path)
{
    splitName(filename, path, m_imageRest, m_imageWhole);
}

std::optional<QString> MediaItem::videoPath() const
{
    if (!m_hasVideoPath)
        return std::nullopt;
    return m_videoWhole ? m_videoRest : filename + m_videoRest;
}

void MediaItem::setVideoPath(const std::optional<QString> &path)
{
    m_hasVideoPath = path.has_value();
    m_videoWhole = false;
    m_videoRest.clear();
    if (path)
        splitName(filename, *path, m_videoRest, m_videoWhole);
}

QString MediaItem::fileDate() const
{
    if (m_dateDigits < 0)
        return m_dateText;
    QString text(dateLength, Qt::Uninitialized);
    qint64 digits = m_dateDigits;
    for (qsizetype i = dateLength - 1; i >= 0; --i) {
        if (dateForm[i] == 'd') {
            text[i] = QChar(u'0' + char16_t(digits % 10));
            digits /= 10;
        } else {
            text[i] = QLatin1Char(dateForm[i]);
        }
    }
    return text;
}

void MediaItem::setFileDate(const QString &text)
{
    m_dateDigits = -1;
    m_dateText.clear();
    qint64 digits = 0;
    bool usual = text.size() == dateLength;
    for (qsizetype i = 0; usual && i < dateLength; ++i) {
        const char16_t c = text[i].unicode();
        if (dateForm[i] != 'd')
            usual = c == char16_t(dateForm[i]);
        else if (c >= u'0' && c <= u'9')
            digits = digits * 10 + (c - u'0');
        else
            usual = false;
    }
    if (usual)
        m_dateDigits = digits;
    else
        m_dateText = text;
}

int MediaItem::compareFileDate(const MediaItem &other) const
{
    // Texts of the usual form order like their digits.
    if (m_dateDigits >= 0 && other.m_dateDigits >= 0)
        return m_dateDigits < other.m_dateDigits ? -1 : m_dateDigits > other.m_dateDigits ? 1 : 0;
    return fileDate().compare(other.fileDate());
}

bool MediaItem::operator==(const MediaItem &other) const
{
    return id == other.id && filename == other.filename && imageExtension == other.imageExtension
        && imageSize == other.imageSize && videoSize == other.videoSize && m_dateDigits == other.m_dateDigits
        && m_dateText == other.m_dateText && indexedAt == other.indexedAt && hasVideo == other.hasVideo
        && hidden == other.hidden && imagePath() == other.imagePath() && videoPath() == other.videoPath();
}

size_t qHash(const MediaItem &item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.filename);
    seed = combine(seed, item.imagePath());
    seed = combine(seed, item.imageExtension);
    seed = combine(seed, item.imageSize);
    const std::optional<QString> video = item.videoPath();
    seed = combine(seed, video.has_value());
    seed = combine(seed, video.value_or(QString()));
    seed = combine(seed, item.hasVideo);
    seed = combine(seed, item.videoSize.has_value());
    seed = combine(seed, item.videoSize.value_or(0));
    seed = combine(seed, item.fileDate());
    seed = combine(seed, item.indexedAt);
    seed = combine(seed, item.hidden);
    return seed;
}
