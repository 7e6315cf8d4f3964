#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of a start: run (with a folder to open as a
// library, if one is named), print the help or the version, or refuse.
struct CommandLine
{
    enum class Action { run, help, version, error };
    Action action = Action::run;
    QString folder;  // run: an absolute path, or empty
    QString text;    // help, version: what goes to standard output; error: the line for standard error

    static inline const QString version = QStringLiteral("1.0.14");
    // `arguments` as QCoreApplication::arguments() gives them: the program
    // first, Qt's own options already taken out.
    static CommandLine parse(const QStringList &arguments);
    // Whether the raw arguments ask only for the help or the version, which
    // are answered before a display is needed.
    static bool asksForInformation(int argc, char **argv);
    // The exit status for a refusal, as command-line tools use for misuse.
    static constexpr int usageError = 2;
};
