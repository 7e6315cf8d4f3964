#pragma once

#include "app/appearance.h"
#include "app/desktopfiles.h"
#include "app/folderchooser.h"
#include "companion/companionserver.h"
#include "gallery/itemtrash.h"
#include "gallery/libraryviewmodel.h"
#include "gallery/tageditor.h"
#include "gallery/tagsviewmodel.h"
#include "import/grokimportviewmodel.h"
#include "library/librarymanager.h"
#include "store/settingsviewmodel.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <optional>

// Where the application keeps its state; tests point it elsewhere.
struct LumivaneOptions
{
    QString appSupportPath;                    // default: the user's data folder
    std::optional<QString> pairedDevicesPath;  // default: beside the library list
    quint16 companionPort = CompanionServer::defaultPort;
    bool advertiseCompanion = true;  // DNS-SD
    // How long the first scan of the library opened at start may wait for
    // LibraryManager::releaseScans(); none by default.
    std::chrono::milliseconds firstScanHold{0};
    // The desktop's colour scheme and folder chooser are asked of the portal
    // on this bus, and the file manager is asked to show files there.
    QDBusConnection bus = QDBusConnection::sessionBus();
};

// The application's shared objects, made once in this order and kept for the
// whole run, and the wiring between them: when the active library changes
// the view models move to its database, the companion server is configured
// for it and its recent tags are loaded; the library's companion-server
// setting starts and stops the server.
class LumivaneApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made once by main()")
    Q_PROPERTY(LibraryManager *libraryManager READ libraryManagerObject CONSTANT)
    Q_PROPERTY(LibraryViewModel *libraryViewModel READ libraryViewModelObject CONSTANT)
    Q_PROPERTY(TagsViewModel *tagsViewModel READ tagsViewModelObject CONSTANT)
    Q_PROPERTY(SettingsViewModel *settingsViewModel READ settingsViewModelObject CONSTANT)
    Q_PROPERTY(RecentTags *recentTags READ recentTagsObject CONSTANT)
    Q_PROPERTY(GrokImportViewModel *grokImportViewModel READ grokImportViewModelObject CONSTANT)
    Q_PROPERTY(CompanionServer *companionServer READ companionServerObject CONSTANT)
    Q_PROPERTY(Appearance *appearance READ appearanceObject CONSTANT)
    Q_PROPERTY(QuickTagBar *quickTagBar READ quickTagBarObject CONSTANT)
    Q_PROPERTY(DesktopFiles *desktopFiles READ desktopFilesObject CONSTANT)
    Q_PROPERTY(FolderChooser *folderChooser READ folderChooserObject CONSTANT)
    Q_PROPERTY(ItemTrash *itemTrash READ itemTrashObject CONSTANT)
    Q_PROPERTY(bool showTerms READ showTerms NOTIFY showTermsChanged)
    Q_PROPERTY(QString termsDocument READ termsDocument CONSTANT)

public:
    using Options = LumivaneOptions;
    explicit LumivaneApp(Options options = {}, QObject *parent = nullptr);

    // The terms of use: the version a user must have accepted, kept in the
    // user defaults under "acceptedTermsVersion".
    static inline const QString termsVersion = QStringLiteral("1.0");
    static inline const QString acceptedTermsKey = QStringLiteral("acceptedTermsVersion");
    static bool termsAccepted();
    bool showTerms() const { return m_showTerms; }
    static QString termsDocument();
    // Stores the accepted version; the sheet goes for good.
    Q_INVOKABLE void acceptTerms();
    // Stores nothing and asks the application to end.
    Q_INVOKABLE void declineTerms();

    // Before the application object: the windows draw with OpenGL, as the
    // import's web page does (the import loads the web engine itself).
    static void prepareWebEngine();
    // After the application object and before the first window: starts
    // making, on a thread of its own, the OpenGL context that the windows'
    // contexts share with the import's page. Loading the graphics driver for
    // it takes tens of milliseconds, which a start spends meanwhile on the
    // library and the screens' types. Once a process; later calls do nothing.
    static void shareGraphicsContext();
    // Waits until that context is made (starting it first if need be).
    static void awaitSharedGraphicsContext();
    // Where the QML modules loaded on demand live (the import's web page):
    // lib/lumivane/qml beside the program's bin folder.
    static QString moduleFolder();
    // Gives `engine` what the screens use: the image providers
    // ("image://thumbnail/<id>") and the modules loaded on demand; and sets
    // how the windows made after it draw (their text, their shared texture,
    // the shared OpenGL context, waited for).
    void prepareEngine(QQmlEngine &engine);

    // The move sheet's logic for these items of the active library.
    Q_INVOKABLE MoveSession *newMoveSession(const QStringList &ids);

    LibraryManager libraryManager;
    LibraryViewModel libraryViewModel;
    TagsViewModel tagsViewModel;
    SettingsViewModel settingsViewModel;
    RecentTags recentTags;
    GrokImportViewModel grokImportViewModel;
    CompanionServer companionServer;
    Appearance appearance;
    // What the bar under the screens does while items are selected.
    QuickTagBar quickTagBar{&libraryViewModel, &tagsViewModel, &recentTags, &libraryManager};
    // Opening, showing and copying the items' files, and files dropped in.
    DesktopFiles desktopFiles;
    // The desktop's own dialog for choosing a library's folder.
    FolderChooser folderChooser;
    // The gallery's Move to Trash and its undo.
    ItemTrash itemTrash{&libraryManager, &libraryViewModel};

signals:
    void showTermsChanged();
    void quitRequested();

private:
    LibraryManager *libraryManagerObject() { return &libraryManager; }
    LibraryViewModel *libraryViewModelObject() { return &libraryViewModel; }
    TagsViewModel *tagsViewModelObject() { return &tagsViewModel; }
    SettingsViewModel *settingsViewModelObject() { return &settingsViewModel; }
    RecentTags *recentTagsObject() { return &recentTags; }
    GrokImportViewModel *grokImportViewModelObject() { return &grokImportViewModel; }
    CompanionServer *companionServerObject() { return &companionServer; }
    Appearance *appearanceObject() { return &appearance; }
    QuickTagBar *quickTagBarObject() { return &quickTagBar; }
    DesktopFiles *desktopFilesObject() { return &desktopFiles; }
    FolderChooser *folderChooserObject() { return &folderChooser; }
    ItemTrash *itemTrashObject() { return &itemTrash; }

    void activeLibraryChanged(const QString &oldId, const QString &newId);
    void settingsChanged();

    QString m_activeId;
    std::weak_ptr<DatabaseService> m_connectedDatabase;
    bool m_companionServerEnabled = false;
    bool m_showTerms = !termsAccepted();
};
