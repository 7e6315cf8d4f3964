#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

#include <array>

// A text that is a UUID in its usual form, 36 hexadecimal digits and hyphens
// ("1f309d37-9ae3-4692-8560-d57cd9f3d2a6"), all in upper or all in lower case:
// held as its 16 bytes and its case, 17 bytes instead of a string of 36
// characters. Most ids and names of generated media are such texts, and a
// large library holds hundreds of thousands of them.
class UuidText
{
public:
    UuidText() = default;  // no text
    // The text held this way; none (isValid() false) for any text of another form.
    static UuidText of(QStringView text);

    bool isValid() const { return m_case != Case::None; }
    // The same text as it was given; empty when not valid.
    QString toString() const;

    bool operator==(const UuidText &other) const = default;
    friend size_t qHash(const UuidText &uuid, size_t seed = 0) noexcept
    {
        return qHashBits(uuid.m_bytes.data(), uuid.m_bytes.size(), seed) ^ size_t(uuid.m_case);
    }

private:
    enum class Case : quint8 { None, Upper, Lower };
    std::array<quint8, 16> m_bytes{};
    Case m_case = Case::None;
};
