#include "store/mediaitem.h"

#include <QMutex>

#include <atomic>

namespace {

// The endings of names met by any thread, each held once for the whole
// program: a library's files end in a handful of ways. Entries are only ever
// added, so a place once handed out reads the same from any thread.
class Endings
{
public:
    static constexpr qsizetype capacity = 256;

    Endings() { m_texts[0] = QString(); }  // place 0: no ending, the name is its base name

    // The place of `ending`, added when new; none once the table is full.
    std::optional<quint16> placeOf(QStringView ending)
    {
        if (const std::optional<quint16> place = find(ending, m_count.load(std::memory_order_acquire)))
            return place;
        const QMutexLocker lock(&m_adding);
        const qsizetype count = m_count.load(std::memory_order_relaxed);
        if (const std::optional<quint16> place = find(ending, count))
            return place;
        if (count == capacity)
            return std::nullopt;
        m_texts[count] = ending.toString();
        m_count.store(count + 1, std::memory_order_release);
        return quint16(count);
    }
    const QString &text(quint16 place) const { return m_texts[place]; }

private:
    // Among the first `count` places.
    std::optional<quint16> find(QStringView ending, qsizetype count) const
    {
        for (qsizetype i = 0; i < count; ++i)
            if (m_texts[i] == ending)
                return quint16(i);
        return std::nullopt;
    }

    QString m_texts[capacity];
    std::atomic<qsizetype> m_count = 1;
    QMutex m_adding;
};

Endings &endings()
{
    static Endings *const table = new Endings;  // never destroyed: items may outlive statics
    return *table;
}

// The usual form of a date: every 'd' a digit.
constexpr char dateForm[] = "dddd-dd-ddTdd:dd:ddZ";
constexpr qsizetype dateLength = sizeof dateForm - 1;

// The place of `path`'s ending after `base`: only the short ending of a name
// that begins with its base name ("IMG_0001" for "IMG_0001.JPG"); none for
// any other name.
std::optional<quint16> endingOf(const QString &base, const QString &path)
{
    if (base.isEmpty() || !path.startsWith(base) || path.size() - base.size() > 16)
        return std::nullopt;
    return endings().placeOf(QStringView(path).mid(base.size()));
}

// A text of the usual form as its digits, 20250307140509; none for any other.
std::optional<qint64> digitsOf(const QString &text)
{
    if (text.size() != dateLength)
        return std::nullopt;
    qint64 digits = 0;
    for (qsizetype i = 0; i < dateLength; ++i) {
        const char16_t c = text[i].unicode();
        if (dateForm[i] != 'd') {
            if (c != char16_t(dateForm[i]))
                return std::nullopt;
        } else if (c >= u'0' && c <= u'9') {
            digits = digits * 10 + (c - u'0');
        } else {
            return std::nullopt;
        }
    }
    return digits;
}

QString textOfDigits(qint64 digits)
{
    QString text(dateLength, Qt::Uninitialized);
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

}  // namespace

void MediaItem::keepUnusual(bool usual, QString Unusual::*field, const QString &text)
{
    if (!usual) {
        if (!m_unusual)
            m_unusual = new Unusual;
        (*m_unusual).*field = text;
    } else if (m_unusual && !(m_unusual.constData()->*field).isNull()) {
        (*m_unusual).*field = QString();  // a copy sharing the part keeps its own
    }
}

std::optional<qint64> MediaItem::videoSize() const
{
    return m_videoSize == noVideoSize ? std::nullopt : std::optional(m_videoSize);
}

void MediaItem::setVideoSize(std::optional<qint64> size)
{
    m_videoSize = size.value_or(noVideoSize);
}

QString MediaItem::imagePath() const
{
    return m_imageEnding == whole ? m_unusual->image : filename() + endings().text(m_imageEnding);
}

void MediaItem::setImagePath(const QString &path)
{
    const std::optional<quint16> ending = endingOf(filename(), path);
    m_imageEnding = ending.value_or(whole);
    keepUnusual(ending.has_value(), &Unusual::image, path);
}

std::optional<QString> MediaItem::videoPath() const
{
    if (m_videoEnding == noVideo)
        return std::nullopt;
    return m_videoEnding == whole ? m_unusual->video : filename() + endings().text(m_videoEnding);
}

void MediaItem::setVideoPath(const std::optional<QString> &path)
{
    const std::optional<quint16> ending = path ? endingOf(filename(), *path) : std::nullopt;
    m_videoEnding = !path ? noVideo : ending.value_or(whole);
    keepUnusual(!path || ending, &Unusual::video, path.value_or(QString()));
}

QString MediaItem::dateText(qint64 digits, QString Unusual::*text) const
{
    if (digits >= 0)
        return textOfDigits(digits);
    return m_unusual ? (*m_unusual).*text : QString();
}

void MediaItem::setDate(qint64 &digits, QString Unusual::*unusualText, const QString &text)
{
    const std::optional<qint64> usual = digitsOf(text);
    digits = usual.value_or(-1);
    keepUnusual(usual || text.isEmpty(), unusualText, text);
}

QString MediaItem::fileDate() const
{
    return dateText(m_dateDigits, &Unusual::date);
}

void MediaItem::setFileDate(const QString &text)
{
    setDate(m_dateDigits, &Unusual::date, text);
}

QString MediaItem::indexedAt() const
{
    return dateText(m_indexedDigits, &Unusual::indexedAt);
}

void MediaItem::setIndexedAt(const QString &text)
{
    setDate(m_indexedDigits, &Unusual::indexedAt, text);
}

QString MediaItem::imageExtension() const
{
    return m_extension == whole ? m_unusual->extension : endings().text(m_extension);
}

void MediaItem::setImageExtension(const QString &extension)
{
    const std::optional<quint16> place = endings().placeOf(extension);
    m_extension = place.value_or(whole);
    keepUnusual(place.has_value(), &Unusual::extension, extension);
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
    // The same place in the table of endings is the same text (after the
    // same base name); held whole, or in different places, the texts decide.
    const auto samePlace = [](quint16 a, quint16 b) { return a == b && a != whole; };
    return m_id == other.m_id && m_filename == other.m_filename
        && (samePlace(m_extension, other.m_extension) || imageExtension() == other.imageExtension())
        && imageSize == other.imageSize && m_videoSize == other.m_videoSize && m_dateDigits == other.m_dateDigits
        && (m_dateDigits >= 0 || fileDate() == other.fileDate()) && m_indexedDigits == other.m_indexedDigits
        && (m_indexedDigits >= 0 || indexedAt() == other.indexedAt()) && hasVideo == other.hasVideo
        && hidden == other.hidden
        && (samePlace(m_imageEnding, other.m_imageEnding) || imagePath() == other.imagePath())
        && (samePlace(m_videoEnding, other.m_videoEnding) || videoPath() == other.videoPath());
}

size_t qHash(const MediaItem &item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id());
    seed = combine(seed, item.filename());
    seed = combine(seed, item.imagePath());
    seed = combine(seed, item.imageExtension());
    seed = combine(seed, item.imageSize);
    const std::optional<QString> video = item.videoPath();
    seed = combine(seed, video.has_value());
    seed = combine(seed, video.value_or(QString()));
    seed = combine(seed, item.hasVideo);
    seed = combine(seed, item.videoSize().has_value());
    seed = combine(seed, item.videoSize().value_or(0));
    seed = combine(seed, item.fileDate());
    seed = combine(seed, item.indexedAt());
    seed = combine(seed, item.hidden);
    return seed;
}
