/*
 * Translates symbol names into icon names through a constant hash, and prepares Qt's icon lookup
 * so that the resulting names can be found. The two halves meet only in those names: icon() does
 * not check that an icon exists, so a name it returns has to be in the current theme, the fallback
 * theme or the built-in symbols folder that installIconTheme() sets up. That setup is process-wide
 * QIcon state and holds no data of this class.
 */
#include "app/symbols.h"

#include <QIcon>
#include <QStandardPaths>

const QHash<QString, QString> &Symbols::table()
{
    // Built on the first call and shared by later ones; C++ makes that first construction
    // thread-safe, and the hash is not changed afterwards. Several symbols may share an icon, as
    // "tag" and "tag.fill" do, but a symbol should be listed only once, because a later pair with
    // the same key would replace the earlier one.
    static const QHash<QString, QString> icons{
        // window, sidebar, settings and library screens
        {QStringLiteral("gear"), QStringLiteral("configure")},
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("play.rectangle"), QStringLiteral("media-playback-start")},
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("tag.fill"), QStringLiteral("tag")},
        {QStringLiteral("tag.slash"), QStringLiteral("tag-delete")},
        {QStringLiteral("eye"), QStringLiteral("view-visible")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("lumivane-arrow-down-circle")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("folder-pictures-symbolic")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("folder-pictures-symbolic")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("view-sort")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("lumivane-checkmark-circle-fill")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("lumivane-checkmark-circle")},
        {QStringLiteral("circle"), QStringLiteral("lumivane-circle")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("plus.circle"), QStringLiteral("list-add")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("lumivane-exclamationmark-triangle-fill")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("network-wireless-hotspot")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        // gallery, tag and import screens
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("arrow.up"), QStringLiteral("view-sort-ascending")},
        {QStringLiteral("arrow.down"), QStringLiteral("view-sort-descending")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("lumivane-xmark-circle-fill")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-details")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("lumivane-play-circle-fill")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("lumivane-stop-circle-fill")},
        {QStringLiteral("play.slash"), QStringLiteral("lumivane-play-slash")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("audio-volume-muted")},
        {QStringLiteral("film.stack"), QStringLiteral("view-media-playlist")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("media-repeat-all")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("lumivane-arrow-up-circle-fill")},
        {QStringLiteral("arrow.up.square"), QStringLiteral("lumivane-arrow-up-square")},
        {QStringLiteral("arrow.uturn.backward.circle.fill"), QStringLiteral("edit-undo")},
        {QStringLiteral("folder.badge.arrow.forward"), QStringLiteral("edit-move")},
        {QStringLiteral("heart.slash"), QStringLiteral("love")},
        {QStringLiteral("heart.slash.fill"), QStringLiteral("love")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("xmark"), QStringLiteral("lumivane-xmark")},
        {QStringLiteral("photo.badge.exclamationmark"), QStringLiteral("lumivane-photo-broken")},
        // the gallery's menu, drops and shortcuts
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-import")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open")},
        {QStringLiteral("folder.open"), QStringLiteral("document-open-folder")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
    };
    return icons;
}

QString Symbols::icon(const QString &symbol)
{
    // The symbol is its own default: "gear" gives "configure", while "edit-find", which is no key,
    // comes back unchanged, so an icon name can be passed directly. A name that is also a key is
    // still translated: "folder" gives "folder-symbolic".
    return table().value(symbol, symbol);
}

void Symbols::installIconTheme()
{
    const QString breeze = QStringLiteral("breeze");
    // Some platforms (offscreen) search only the built-in icons.
    QStringList paths = QIcon::themeSearchPaths();
    // Folders found are added behind the paths Qt already has, so the existing ones keep their
    // place in front, and one that is already listed is not added twice. With none found the list
    // stays as it was.
    for (const QString &dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(dir))
            paths << dir;
    // This call replaces the whole list, which is why it is built up from the current paths.
    QIcon::setThemeSearchPaths(paths);
    // The symbols no theme draws in one colour with their inner mark (a
    // check in a filled circle, a mark in a triangle) are the program's own.
    QIcon::setFallbackSearchPaths({QStringLiteral(":/lumivane/symbols")});
    // The fallback theme is consulted for icons the current theme lacks, so a desktop's own theme
    // stays in front.
    QIcon::setFallbackThemeName(breeze);
    // A theme name the platform has already given is kept, so the desktop's choice of icons holds.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(breeze);
}
