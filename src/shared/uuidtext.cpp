/*
 * Reads a UUID text into 16 bytes and a case, and writes it back unchanged. of() first finds the
 * case from the first letter, then checks and packs the digits in one pass; toString() walks the
 * same hyphen positions in reverse of that packing.
 */
#include "shared/uuidtext.h"

namespace {

// Where the hyphens stand in the text.
constexpr bool isHyphenAt(qsizetype i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}
constexpr qsizetype textLength = 36;

int digitValue(char16_t c, char16_t a)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= a && c < a + 6)
        return c - a + 10;
    return -1;
}

}  // namespace

UuidText UuidText::of(QStringView text)
{
    if (text.size() != textLength)
        return {};
    UuidText uuid;
    // The case of the first letter decides; a digit of the other case after it
    // makes the text of another form.
    uuid.m_case = Case::Lower;
    // A text without letters stays Lower, which loses nothing: both cases write it alike.
    for (const QChar c : text) {
        if (c >= u'A' && c <= u'F') {
            uuid.m_case = Case::Upper;
            break;
        }
        if (c >= u'a' && c <= u'f')
            break;
    }
    const char16_t letterA = uuid.m_case == Case::Upper ? u'A' : u'a';
    qsizetype byte = 0;
    for (qsizetype i = 0; i < textLength;) {
        if (isHyphenAt(i)) {
            // Returning a fresh value drops the case and bytes set so far, so a half-read text
            // never counts as valid.
            if (text[i] != u'-')
                return {};
            ++i;
            continue;
        }
        // Pairs never straddle a hyphen, since each group has an even length; "9a" gives 9 << 4 |
        // 10 = 0x9a.
        const int high = digitValue(text[i].unicode(), letterA), low = digitValue(text[i + 1].unicode(), letterA);
        if (high < 0 || low < 0)
            return {};
        uuid.m_bytes[size_t(byte++)] = quint8(high << 4 | low);
        i += 2;
    }
    return uuid;
}

QString UuidText::toString() const
{
    if (!isValid())
        return QString();
    const char *digits = m_case == Case::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    QString text(textLength, Qt::Uninitialized);
    QChar *out = text.data();
    size_t byte = 0;
    for (qsizetype i = 0; i < textLength;) {
        if (isHyphenAt(i)) {
            out[i++] = u'-';
            continue;
        }
        out[i++] = QLatin1Char(digits[m_bytes[byte] >> 4]);
        out[i++] = QLatin1Char(digits[m_bytes[byte] & 0xf]);
        ++byte;
    }
    return text;
}
