/*
 * Packs a 36-character UUID text into a form mark and 16 bytes within the object's own storage,
 * and writes the same text back from them. The constructor settles the form once, and toString()
 * and shortKey() branch on it. A text that fails the check of length, hyphens or digit case is
 * built as a QString in that same storage.
 */
#include "shared/packedtext.h"

#include <algorithm>

namespace {

constexpr qsizetype uuidLength = 36;

// Where the hyphens stand in a UUID's text.
constexpr bool isHyphenAt(qsizetype i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// Gives -1 for a letter of the other case too: with letterA 'a', 'c' is 12 but 'C' is refused, as
// one mark records one case.
int digitValue(char16_t c, char16_t letterA)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= letterA && c < letterA + 6)
        return c - letterA + 10;
    return -1;
}

} // namespace

PackedText::PackedText(const QString &text)
{
    unsigned char bytes[16];
    bool upper = false;
    bool usual = text.size() == uuidLength;
    if (usual) {
        // The first letter decides the case; a letter of the other case makes
        // the text one of another form.
        for (const QChar c : text) {
            if (c >= u'a' && c <= u'f')
                break;
            if (c >= u'A' && c <= u'F') {
                upper = true;
                break;
            }
        }
        const char16_t letterA = upper ? u'A' : u'a';
        size_t byte = 0;
        for (qsizetype i = 0; usual && i < uuidLength;) {
            if (isHyphenAt(i)) {
                usual = text[i] == u'-';
                ++i;
                continue;
            }
            // The groups have even lengths (8, 4, 4, 4, 12), so i + 1 never meets a hyphen or the
            // end. "1f" becomes 0x1f.
            const int high = digitValue(text[i].unicode(), letterA), low = digitValue(text[i + 1].unicode(), letterA);
            usual = high >= 0 && low >= 0;
            bytes[byte++] = (unsigned char)(high << 4 | low);
            i += 2;
        }
    }
    if (!usual) {
        new (m_storage) QString(text);
        return;
    }
    const quintptr mark = quintptr(upper ? Form::Upper : Form::Lower);
    // Equality and hashing read the whole storage, so bytes beyond the mark and the 16 must not
    // differ.
    std::memset(m_storage, 0, sizeof m_storage);
    std::memcpy(m_storage, &mark, sizeof mark);
    std::memcpy(m_storage + sizeof mark, bytes, sizeof bytes);
}

QString PackedText::toString() const
{
    const Form held = form();
    if (held == Form::Text)
        return text();
    const char *digits = held == Form::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const unsigned char *bytes = m_storage + sizeof(quintptr);
    QString out(uuidLength, Qt::Uninitialized);
    QChar *c = out.data();
    for (qsizetype i = 0; i < uuidLength;) {
        if (isHyphenAt(i)) {
            c[i++] = u'-';
            continue;
        }
        c[i++] = QLatin1Char(digits[*bytes >> 4]);
        c[i++] = QLatin1Char(digits[*bytes & 0xf]);
        ++bytes;
    }
    return out;
}

quint32 PackedText::shortKey() const
{
    if (isUuid()) {
        quint32 key;
        std::memcpy(&key, m_storage + sizeof(quintptr), sizeof key);
        return key;
    }
    const QString &held = text();
    // Different texts can share a key, as only low bytes count: "abc" gives 0x03636261.
    quint32 key = quint32(quint8(held.size())) << 24;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, held.size()); ++i)
        key ^= quint32(held[i].unicode() & 0xff) << (8 * i);
    return key;
}
