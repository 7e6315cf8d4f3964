#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// HTTP requests the import makes on the page's behalf (thumbnails, downloads)
// go through a session of their own that carries the page's cookies and no
// others, and caches nothing on disk.
QNetworkAccessManager *newPageSession(const QList<QNetworkCookie> &cookies, QObject *parent = nullptr);

// Whether the reply's HTTP status is 2xx (its network error is checked apart).
bool hasSuccessStatus(const QNetworkReply *reply);

// Why a request of the page's session failed, in a few words a person
// understands: "Not found (404)", "Refused (403)", "Connection lost", ...
// Empty when the reply succeeded with a 2xx status.
QString failureReason(const QNetworkReply *reply);
