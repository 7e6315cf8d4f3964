#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QByteArray>
#include <QMetaType>
#include <QString>

// A library's display and behaviour preferences, stored in its database as one
// JSON object under the key "user_settings".
struct UserSettings
{
    Q_GADGET
    QML_VALUE_TYPE(userSettings)
    Q_PROPERTY(VideoPlaybackMode videoPlaybackMode MEMBER videoPlaybackMode)
    Q_PROPERTY(bool muteInlineVideos MEMBER muteInlineVideos)
    Q_PROPERTY(int gridColumns MEMBER gridColumns)
    Q_PROPERTY(Theme theme MEMBER theme)
    Q_PROPERTY(bool showFilenames MEMBER showFilenames)
    Q_PROPERTY(bool companionServerEnabled MEMBER companionServerEnabled)
    Q_PROPERTY(bool autoPreviewOnSelect MEMBER autoPreviewOnSelect)
    Q_PROPERTY(int autoPreviewMaxCount MEMBER autoPreviewMaxCount)
public:
    enum class VideoPlaybackMode { modal, inline_ };
    Q_ENUM(VideoPlaybackMode)
    enum class Theme { light, dark, system };
    Q_ENUM(Theme)

    VideoPlaybackMode videoPlaybackMode = VideoPlaybackMode::modal;
    bool muteInlineVideos = true;
    int gridColumns = 4;
    Theme theme = Theme::system;
    bool showFilenames = true;
    bool companionServerEnabled = false;
    bool autoPreviewOnSelect = false;
    int autoPreviewMaxCount = 3;

    bool operator==(const UserSettings &) const = default;

    // The stored texts of the enumerations, in case order.
    static QString text(VideoPlaybackMode mode);
    static QString text(Theme theme);

    // All eight keys, compact.
    QByteArray toJson() const;
    // Missing (or null) keys take their defaults; a key of the wrong type or an unknown
    // enumeration text makes the whole value unreadable (nothing).
    static std::optional<UserSettings> fromJson(const QByteArray &json);
};

using VideoPlaybackMode = UserSettings::VideoPlaybackMode;
using Theme = UserSettings::Theme;
