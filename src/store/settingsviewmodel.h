#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include "store/usersettings.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

class DatabaseService;

// The active library's settings for the screens: defaults while no library
// is connected; every change is shown at once and written back.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Shared: one for the whole application")
    Q_PROPERTY(UserSettings settings READ settings NOTIFY settingsChanged)

public:
    explicit SettingsViewModel(QObject *parent = nullptr);

    const UserSettings &settings() const { return m_settings; }

    // Loads the library's stored settings; on a failed read the current
    // settings stay.
    QCoro::Task<> connect(std::shared_ptr<DatabaseService> database);
    // Back to the defaults, with no database.
    void disconnect();
    // Shows `settings` at once, then stores them if a library is connected; a
    // failed write shows in the library's health (LibraryHealth).
    QCoro::Task<> update(UserSettings settings);
    // For the screens: the same, without waiting.
    Q_INVOKABLE void apply(const UserSettings &settings);
    // For the screens' controls: the current settings with one field (by its
    // name, "gridColumns") changed, applied. An unknown field or a value that
    // does not fit changes nothing.
    Q_INVOKABLE void set(const QString &field, const QVariant &value);

signals:
    void settingsChanged();

private:
    void setSettings(const UserSettings &settings);

    UserSettings m_settings;
    std::shared_ptr<DatabaseService> m_database;
};
