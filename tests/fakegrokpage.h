#pragma once

// A stand-in for the favourites page: it records every script it is asked to
// evaluate, and its evaluations complete at once or when the test says so.

#include "import/grokpage.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>

class FakeGrokPage : public GrokPage
{
public:
    using GrokPage::GrokPage;

    QStringList scripts;
    QList<QNetworkCookie> pageCookies;
    // While set, evaluations stay open until release() completes them in order.
    bool holdEvaluations = false;

    QFuture<void> evaluateJavaScript(const QString &script) override
    {
        scripts << script;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        if (holdEvaluations)
            m_held << promise;
        else
            promise->finish();
        return future;
    }

    QList<QNetworkCookie> cookies() const override { return pageCookies; }

    int reloads = 0;
    void reload() override { ++reloads; }

    int heldCount() const { return int(m_held.size()); }
    void release()
    {
        if (!m_held.isEmpty())
            m_held.takeFirst()->finish();
    }

private:
    QList<std::shared_ptr<QPromise<void>>> m_held;
};
