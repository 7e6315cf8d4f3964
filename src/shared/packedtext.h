#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstring>
#include <new>

// A text in the space of a QString that holds a UUID of the usual form, 36
// hexadecimal digits and hyphens ("1f309d37-9ae3-4692-8560-d57cd9f3d2a6") all
// in upper or all in lower case, as its 16 bytes, with nothing on the heap.
// Most ids and names of generated media are such texts, and a large library
// holds hundreds of thousands of them. Any other text is held as a QString.
class PackedText
{
public:
    PackedText() { new (m_storage) QString(); }
    explicit PackedText(const QString &text);
    PackedText(const PackedText &other) { copyFrom(other); }
    PackedText &operator=(const PackedText &other)
    {
        if (this != &other) {
            destroy();
            copyFrom(other);
        }
        return *this;
    }
    ~PackedText() { destroy(); }

    QString toString() const;
    bool isUuid() const { return form() != Form::Text; }
    // A short stand-in, equal for equal texts: a UUID's first 4 bytes, or
    // another text's length and first three characters.
    quint32 shortKey() const;

    // The same text is always held the same way, so the forms compare.
    bool operator==(const PackedText &other) const
    {
        if (isUuid() || other.isUuid())
            return std::memcmp(m_storage, other.m_storage, sizeof m_storage) == 0;
        return text() == other.text();
    }
    friend size_t qHash(const PackedText &packed, size_t seed = 0) noexcept
    {
        return packed.isUuid() ? qHashBits(packed.m_storage, sizeof packed.m_storage, seed)
                               : qHash(packed.text(), seed);
    }

private:
    // The storage's first word: a QString's data pointer, never 1 or 2, or
    // one of these marks followed by the 16 bytes.
    enum class Form : quintptr { Text = 0, Lower = 1, Upper = 2 };
    Form form() const
    {
        quintptr word;
        std::memcpy(&word, m_storage, sizeof word);
        return word == quintptr(Form::Lower) || word == quintptr(Form::Upper) ? Form(word) : Form::Text;
    }
    const QString &text() const { return *std::launder(reinterpret_cast<const QString *>(m_storage)); }
    void copyFrom(const PackedText &other)
    {
        if (other.isUuid())
            std::memcpy(m_storage, other.m_storage, sizeof m_storage);
        else
            new (m_storage) QString(other.text());
    }
    void destroy()
    {
        if (!isUuid())
            std::launder(reinterpret_cast<QString *>(m_storage))->~QString();
    }

    alignas(QString) unsigned char m_storage[sizeof(QString)];
    static_assert(sizeof(QString) >= sizeof(quintptr) + 16);
};
