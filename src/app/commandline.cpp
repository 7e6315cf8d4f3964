/*
 * Turns the program's arguments into one decision: run, print a text, or refuse with a reason.
 * parse takes the arguments in order and returns at the first help, version or unknown option, so
 * the folder is looked at on disk only after the loop. asksForInformation searches the raw argv
 * for the same information options.
 */
#include "app/commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

namespace {

const QString usage = QStringLiteral(
    "Usage: lumivane [FOLDER]\n"
    "Browse, tag and play the images and videos of your media libraries.\n"
    "\n"
    "  FOLDER       open this folder as a library (added first if it is not one yet)\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n");

CommandLine refuse(const QString &why)
{
    CommandLine line;
    line.action = CommandLine::Action::error;
    line.text = QStringLiteral("lumivane: ") + why + QStringLiteral(" (see lumivane --help)");
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QStringList folders;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // After this marker every argument counts as a folder, so "-- -h" opens a folder named -h.
        // A second -- is a folder name too.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
            CommandLine line;
            line.action = Action::help;
            line.text = usage;
            return line;
        } else if (!optionsEnded && argument == QLatin1String("--version")) {
            CommandLine line;
            line.action = Action::version;
            line.text = QStringLiteral("lumivane ") + version + u'\n';
            return line;
        } else if (!optionsEnded && argument.startsWith(u'-') && argument != QLatin1String("-")) {
            return refuse(QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            folders << argument;
        }
    }
    if (folders.size() > 1)
        return refuse(QStringLiteral("one folder at most"));
    CommandLine line;
    if (folders.isEmpty())
        return line;
    // A file manager may hand over a file: URL rather than a path.
    QString path = folders.first();
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    const QFileInfo folder(path);
    if (!folder.isDir())
        return refuse(QStringLiteral("not a folder: %1").arg(folders.first()));
    // A relative path is taken from the current directory. cleanPath then folds "." and ".." by
    // text alone, without following symbolic links.
    line.folder = QDir::cleanPath(folder.absoluteFilePath());
    return line;
}

bool CommandLine::asksForInformation(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0
            || std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}
