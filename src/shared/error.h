#pragma once

#include <QString>
#include <QDebug>

#include <expected>

// The one error value of the program: a domain, an integer code and a text.
// The program's own errors use their own domain ("DatabaseService",
// "LibraryManager", ...); SQLite and file-system errors keep the code and the
// text the library or the kernel gave.
struct Error
{
    QString domain;
    int code = 0;
    QString message;

    static Error sqlite(int code, const QString &message);
    static Error fileSystem(int errnoValue, const QString &path);

    // The error as one line of text, for log lines.
    QString description() const;

    bool operator==(const Error &) const = default;
};

QDebug operator<<(QDebug debug, const Error &error);

template <typename T>
using Result = std::expected<T, Error>;
using VoidResult = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
