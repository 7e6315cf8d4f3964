/*
 * Builds the English wording the screens show, from counts, names, paths and settings values. The
 * functions keep no state and return finished text, so callers only pass numbers or names. Item
 * and tag counts mostly go through one plural helper, and several lines come back empty when there
 * is nothing to report.
 */
#include "app/screentext.h"

#include "store/usersettings.h"

#include <QDir>

namespace {

// Adds "s" for any count but 1, so 0 gives "0 items" and 1 gives "1 item". Suits only words with a
// regular plural.
QString plural(int count, const QString &word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

QString capitalised(QString text)
{
    // An empty string has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

QUrl ScreenText::homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QString ScreenText::abbreviatedPath(const QString &path)
{
    return abbreviatedPath(path, QDir::homePath());
}

// With home "/home/ann", "/home/ann/Pictures" becomes "~/Pictures" and the home folder itself
// becomes "~". The sizes are compared before the character after the home part is read, since a
// path equal to home has none.
QString ScreenText::abbreviatedPath(const QString &path, const QString &home)
{
    // The home folder itself or something inside it: "/home/ann2" is not
    // under "/home/ann", however the strings begin.
    if (!home.isEmpty() && path.startsWith(home) && (path.size() == home.size() || path[home.size()] == u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString ScreenText::viewTitle(Gallery::ViewKind kind, const QString &tagName)
{
    using Kind = Gallery::ViewKind;
    // With no default label, a compiler that checks enum switches can point out a newly added
    // kind. Only Tag is meant to reach the end, where the tag's own name is the title.
    switch (kind) {
    case Kind::Home: return QStringLiteral("Home");
    case Kind::Videos: return QStringLiteral("Videos");
    case Kind::Images: return QStringLiteral("Images");
    case Kind::Tags: return QStringLiteral("Tags");
    case Kind::Hidden: return QStringLiteral("Hidden");
    case Kind::Untagged: return QStringLiteral("Untagged");
    case Kind::GrokImport: return QStringLiteral("Import from Grok");
    case Kind::Tag: break;
    }
    return tagName;
}

QString ScreenText::itemCount(int count)
{
    return plural(count, QStringLiteral("item"));
}

QString ScreenText::moveTitle(int count)
{
    return QStringLiteral("Move ") + plural(count, QStringLiteral("item")) + QStringLiteral(" to...");
}

QString ScreenText::trashTitle(int items)
{
    return items == 1 ? QStringLiteral("Move 1 Item to the Trash?")
                      : QStringLiteral("Move %1 Items to the Trash?").arg(items);
}

QString ScreenText::trashMessage(int items, int files)
{
    // Items and files are counted apart because one item can have several files: 1 item with 2
    // files reads "Its 2 files go to the Trash, from where they can be put back. Undo brings the
    // item back with its tags."
    const QString whose = items == 1 ? QStringLiteral("Its") : QStringLiteral("Their");
    const QString what = files == 1 ? QStringLiteral("file goes") : QStringLiteral("%1 files go").arg(files);
    const QString pronoun = files == 1 ? QStringLiteral("it") : QStringLiteral("they");
    const QString undo = items == 1 ? QStringLiteral("Undo brings the item back with its tags.")
                                    : QStringLiteral("Undo brings the items back with their tags.");
    return QStringLiteral("%1 %2 to the Trash, from where %3 can be put back. %4").arg(whose, what, pronoun, undo);
}

QString ScreenText::movingProgress(int completed, int total)
{
    return QStringLiteral("Moving %1 of %2...").arg(completed).arg(total);
}

QString ScreenText::movedLine(int moved)
{
    return QStringLiteral("Moved ") + plural(moved, QStringLiteral("item"));
}

QString ScreenText::tagsPreservedLine(int tags)
{
    // Empty below 1, so that a caller can tell there is no line to show.
    return tags >= 1 ? plural(tags, QStringLiteral("tag")) + QStringLiteral(" preserved") : QString();
}

QString ScreenText::skippedLine(int skipped)
{
    return skipped >= 1 ? QString::number(skipped) + QStringLiteral(" skipped (already exist)") : QString();
}

QString ScreenText::removeLibraryMessage(const QString &name)
{
    return QStringLiteral("Remove \"") + name + QStringLiteral("\" from the library list? This will not delete any files on disk.");
}

QString ScreenText::importProgress(int completed, int total)
{
    return QStringLiteral("%1 / %2 items").arg(completed).arg(total);
}

QStringList ScreenText::importCompleteLines(int matched, int tags, int hidden)
{
    QStringList lines{QString::number(matched) + QStringLiteral(" items matched"),
                      QString::number(tags) + QStringLiteral(" tags imported")};
    // The first two lines are present even at 0; this one appears only from 1, so callers must
    // expect two or three lines.
    if (hidden >= 1)
        lines << QString::number(hidden) + QStringLiteral(" items marked hidden");
    return lines;
}

QString ScreenText::serverStatus(int port)
{
    return QStringLiteral("Running on port ") + QString::number(port);
}

QString ScreenText::pairingCode(const QString &code)
{
    // A dash holds the place while there is no code.
    return code.isEmpty() ? QStringLiteral("—") : code;
}

QStringList ScreenText::themeLabels()
{
    QStringList labels;
    // This list sets the order of the labels; code that turns a label's position back into a Theme
    // must use the same order.
    for (const Theme theme : {Theme::light, Theme::dark, Theme::system})
        labels << capitalised(UserSettings::text(theme));
    return labels;
}

QStringList ScreenText::playbackModeLabels()
{
    return {QStringLiteral("Modal"), QStringLiteral("Inline")};
}
