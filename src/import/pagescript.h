#pragma once

#include <QString>

#include <optional>

// Text handed to the page inside a script is always written as a JavaScript
// string literal, so the page receives exactly the text, whatever it holds.
namespace PageScript {

// `text` as a single-quoted JavaScript string literal, quotes included:
// backslashes, quotes, line breaks, control characters, U+2028/U+2029 and
// "<" (so "</script>" cannot end an inline script) are escaped.
QString literal(const QString &text);

// The page functions the observer script defines, called with their arguments.
QString checkHD(const QString &postId, const QString &videoURL);  // window.grokCheckHD(...)
QString unlikePost(const QString &postId);                         // window.grokUnlikePost(...)
QString requestUpscale(const QString &videoId);                    // window.grokRequestUpscale(...)

// Sets the overrides the observer script applies to the page's own video
// requests: "window.grokVideoOverrides = { prompt: ..., videoLength: ..., aspectRatio: ... };"
// with only the fields given (an empty prompt is not given). With no field at
// all it is clearVideoOverrides().
QString videoOverrides(const QString &prompt, std::optional<int> videoLength,
                       const std::optional<QString> &aspectRatio);
QString clearVideoOverrides();  // window.grokVideoOverrides = null;

}  // namespace PageScript
