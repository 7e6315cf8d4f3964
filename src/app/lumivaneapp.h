#pragma once

#include "companion/companionserver.h"
#include "gallery/libraryviewmodel.h"
#include "gallery/tagsviewmodel.h"
#include "library/librarymanager.h"
#include "store/settingsviewmodel.h"

#include <QObject>

#include <memory>
#include <optional>

// Where the application keeps its state; tests point it elsewhere.
struct LumivaneOptions
{
    QString appSupportPath;                    // default: the user's data folder
    std::optional<QString> pairedDevicesPath;  // default: beside the library list
    quint16 companionPort = CompanionServer::defaultPort;
    bool advertiseCompanion = true;  // DNS-SD
};

// The application's shared objects, made once in this order and kept for the
// whole run, and the wiring between them: when the active library changes
// the view models move to its database, the companion server is configured
// for it and its recent tags are loaded; the library's companion-server
// setting starts and stops the server.
class LumivaneApp : public QObject
{
    Q_OBJECT

public:
    using Options = LumivaneOptions;
    explicit LumivaneApp(Options options = {}, QObject *parent = nullptr);

    LibraryManager libraryManager;
    LibraryViewModel libraryViewModel;
    TagsViewModel tagsViewModel;
    SettingsViewModel settingsViewModel;
    RecentTags recentTags;
    CompanionServer companionServer;

private:
    void activeLibraryChanged(const QString &oldId, const QString &newId);
    void settingsChanged();

    QString m_activeId;
    std::weak_ptr<DatabaseService> m_connectedDatabase;
    bool m_companionServerEnabled = false;
};
