#include "import/pagesession.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

QNetworkAccessManager *newPageSession(const QList<QNetworkCookie> &cookies, QObject *parent)
{
    auto *session = new QNetworkAccessManager(parent);
    auto *jar = new QNetworkCookieJar(session);
    for (const QNetworkCookie &cookie : cookies)
        jar->insertCookie(cookie);
    session->setCookieJar(jar);
    return session;
}

bool hasSuccessStatus(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}
