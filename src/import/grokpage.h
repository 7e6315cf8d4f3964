#pragma once

#include <QFuture>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>

// The favourites page as the import sees it: the embedded web view, or a
// stand-in in tests. Everything the import does to the page goes through here.
// Holders keep a QPointer: the page goes away with the import screen.
class GrokPage : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Runs the script in the page's main world. The future finishes when the
    // evaluation has completed, or at once when there is no page to run it in;
    // its result is never read.
    virtual QFuture<void> evaluateJavaScript(const QString &script) = 0;

    // Every cookie of the page's profile, whatever its host.
    virtual QList<QNetworkCookie> cookies() const = 0;

    // Loads the page again from its address.
    virtual void reload() = 0;
};
