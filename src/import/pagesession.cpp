/*
 * Creates network access that starts out with the given cookies, and reads the outcome of a reply,
 * both as a yes or no and as a short reason. The two answers can differ: a connection lost after a
 * 200 still has a success status, yet failureReason() returns "Connection lost".
 */
#include "import/pagesession.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>

QNetworkAccessManager *newPageSession(const QList<QNetworkCookie> &cookies, QObject *parent)
{
    auto *session = new QNetworkAccessManager(parent);
    auto *jar = new QNetworkCookieJar(session);
    // A later cookie with the same name, domain and path replaces the earlier one; one already
    // expired is not kept.
    for (const QNetworkCookie &cookie : cookies)
        jar->insertCookie(cookie);
    session->setCookieJar(jar);
    return session;
}

bool hasSuccessStatus(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP answer, as when the host is not found, the attribute is invalid and the
    // result is false.
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

QString failureReason(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status comes before the network error because Qt sets an error for 4xx and 5xx answers
    // too: a 404 would otherwise end in the general "Network error" text below.
    if (status.isValid()) {
        const int code = status.toInt();
        switch (code) {
        case 401: return QStringLiteral("Not signed in (401)");
        case 403: return QStringLiteral("Refused (403)");
        case 404: return QStringLiteral("Not found (404)");
        case 410: return QStringLiteral("Gone (410)");
        case 429: return QStringLiteral("Too many requests (429)");
        default: break;
        }
        if (code >= 500)
            return QStringLiteral("Server error (%1)").arg(code);
        if (code < 200 || code > 299)
            return QStringLiteral("Unexpected answer (%1)").arg(code);
    }
    switch (reply->error()) {
    // An empty string means no failure; it is reached with a 2xx status or with none.
    case QNetworkReply::NoError: return {};
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return QStringLiteral("Connection lost");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("Server not found");
    case QNetworkReply::TimeoutError: return QStringLiteral("Timed out");
    case QNetworkReply::OperationCanceledError: return QStringLiteral("Cancelled");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("Secure connection failed");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("Too many redirects");
    default: return QStringLiteral("Network error: ") + reply->errorString();
    }
}
