/*
 * Turns the preferences into compact JSON and back. Reading starts from a default-constructed
 * value and overlays it key by key, each through a converter that may refuse; one refusal discards
 * the partly filled value. The `text` overloads serve both directions: writing stores their
 * result, and reading looks for the enumerator whose text equals the stored string.
 */
#include "store/usersettings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Reads one optional key into `field`; false when the key holds a value
// `convert` refuses.
template <typename T, typename Convert>
bool readKey(const QJsonObject &object, const char *key, T &field, Convert convert)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd() || it->isNull())  // null reads as absent
        return true;
    const std::optional<T> value = convert(*it);
    if (!value)
        return false;
    field = *value;
    return true;
}

std::optional<bool> asBool(const QJsonValue &v)
{
    // No coercion: 1 or "true" is refused, not read as true.
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

// JSON numbers that are whole and fit an int; 4.5 or 1e20 are not integers.
std::optional<int> asInt(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined. 4.0 passes as 4; 2147483648 is whole but one above the maximum, so it is refused.
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}

// Matching is case-sensitive, so "Dark" is refused. An enumerator missing from `cases` could still
// be written, but the settings holding it would then fail to read back.
template <typename E>
std::optional<E> asEnum(const QJsonValue &v, std::initializer_list<E> cases)
{
    if (!v.isString())
        return std::nullopt;
    for (E e : cases)
        if (UserSettings::text(e) == v.toString())
            return e;
    return std::nullopt;
}

} // namespace

QString UserSettings::text(VideoPlaybackMode mode)
{
    return mode == VideoPlaybackMode::modal ? QStringLiteral("modal") : QStringLiteral("inline");
}

QString UserSettings::text(Theme theme)
{
    // Without a default label, compilers can warn when a new enumerator is not handled here.
    switch (theme) {
    case Theme::light:
        return QStringLiteral("light");
    case Theme::dark:
        return QStringLiteral("dark");
    case Theme::system:
        break;
    }
    return QStringLiteral("system");
}

QByteArray UserSettings::toJson() const
{
    // Each key must be spelled as in `fromJson`: a mismatched one would read as absent and
    // silently fall back to its default.
    const QJsonObject object{
        {"videoPlaybackMode", text(videoPlaybackMode)},
        {"muteInlineVideos", muteInlineVideos},
        {"gridColumns", gridColumns},
        {"theme", text(theme)},
        {"showFilenames", showFilenames},
        {"companionServerEnabled", companionServerEnabled},
        {"autoPreviewOnSelect", autoPreviewOnSelect},
        {"autoPreviewMaxCount", autoPreviewMaxCount},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<UserSettings> UserSettings::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error; "[]" parses but is no object. Both give nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const auto playback = [](const QJsonValue &v) {
        return asEnum(v, {VideoPlaybackMode::modal, VideoPlaybackMode::inline_});
    };
    const auto theme = [](const QJsonValue &v) { return asEnum(v, {Theme::light, Theme::dark, Theme::system}); };

    UserSettings s;
    // Keys not named here are ignored, so extra ones do no harm.
    const bool ok = readKey(o, "videoPlaybackMode", s.videoPlaybackMode, playback)
                    && readKey(o, "muteInlineVideos", s.muteInlineVideos, asBool)
                    && readKey(o, "gridColumns", s.gridColumns, asInt) && readKey(o, "theme", s.theme, theme)
                    && readKey(o, "showFilenames", s.showFilenames, asBool)
                    && readKey(o, "companionServerEnabled", s.companionServerEnabled, asBool)
                    && readKey(o, "autoPreviewOnSelect", s.autoPreviewOnSelect, asBool)
                    && readKey(o, "autoPreviewMaxCount", s.autoPreviewMaxCount, asInt);
    if (!ok)
        return std::nullopt;
    return s;
}
