#pragma once

#include <QList>
#include <QNetworkCookie>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// HTTP requests the import makes on the page's behalf (thumbnails, downloads)
// go through a session of their own that carries the page's cookies and no
// others, and caches nothing on disk.
QNetworkAccessManager *newPageSession(const QList<QNetworkCookie> &cookies, QObject *parent = nullptr);

// Whether the reply's HTTP status is 2xx (its network error is checked apart).
bool hasSuccessStatus(const QNetworkReply *reply);
