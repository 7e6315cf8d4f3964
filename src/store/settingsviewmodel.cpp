#include "store/settingsviewmodel.h"

#include "shared/log.h"
#include "store/databaseservice.h"

#include <QCoroFuture>
#include <QMetaProperty>
#include <QPointer>

SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent)
{
}

void SettingsViewModel::setSettings(const UserSettings &settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

QCoro::Task<> SettingsViewModel::connect(std::shared_ptr<DatabaseService> database)
{
    m_database = database;
    QPointer<SettingsViewModel> self(this);
    const Result<UserSettings> stored = co_await database->getSettings();
    // A disconnect, or another library, may have come in the meantime.
    if (!self || m_database != database)
        co_return;
    if (!stored) {
        // The library keeps working with the defaults; the log says why its
        // own settings do not show.
        logLine(QStringLiteral("SettingsViewModel: failed to read settings: ") + stored.error().description());
        co_return;
    }
    setSettings(*stored);
}

void SettingsViewModel::disconnect()
{
    m_database.reset();
    setSettings(UserSettings{});
}

QCoro::Task<> SettingsViewModel::update(UserSettings settings)
{
    setSettings(settings);
    if (const std::shared_ptr<DatabaseService> database = m_database)
        co_await database->updateSettings(settings);
}

void SettingsViewModel::apply(const UserSettings &settings)
{
    update(settings);  // runs on by itself; the write's outcome is not needed
}

void SettingsViewModel::set(const QString &field, const QVariant &value)
{
    UserSettings changed = m_settings;
    const QMetaObject &meta = UserSettings::staticMetaObject;
    const int index = meta.indexOfProperty(field.toUtf8().constData());
    if (index < 0 || !meta.property(index).writeOnGadget(&changed, value) || changed == m_settings)
        return;
    apply(changed);
}
