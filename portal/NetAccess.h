#pragma once

#include "Data.h"
#include "PortalEndpoints.h"

#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;
class QSettings;

// The portal client. Every operation sends through one access manager and then
// waits in a nested event loop until a reply has been handled. Replies are
// dispatched by the two persisted flags alone, never by what they answer:
//
//   hascookie logstate  reply goes to
//   false     false     handleProbeReply   (nothing known yet)
//   true      false     handleLoginReply   (addresses known, logged out)
//   true      true      handleLogoutReply  (logged in)
//   false     true      nobody
class NetAccess : public QObject
{
    Q_OBJECT

public:
    // Talks to the portal whose addresses and key are compiled in.
    explicit NetAccess(QSettings *settings, QObject *parent = nullptr);
    NetAccess(QSettings *settings, const PortalEndpoints &endpoints, QObject *parent = nullptr);

    bool isLoggedIn() const;

signals:
    void replyLogin(Data replyInfo);
    void replyLogout(Data replyInfo);

public slots:
    void login(QString userId, QString userPass);
    void logout();

private slots:
    void ServerReplyHandler(QNetworkReply *);

private:
    void loadSettings();
    void fileCookies(const QByteArray &rawSetCookie);
    void setFormHeaders(const QString &refererPath);
    QNetworkReply *guarded(QNetworkReply *reply);
    bool waitFor(QNetworkReply *sent);
    void endWait();

    void probePortal();
    void handleProbeReply(QNetworkReply *reply);
    void handleLoginReply(QNetworkReply *reply);
    void handleLogoutReply(QNetworkReply *reply);
    QString encryptPassword(QString password);

    QNetworkAccessManager *manager;
    QNetworkRequest request;
    QNetworkCookieJar *cookieJar;
    QEventLoop *eventLoop;
    QString userIntranetAddress;
    QString braAddress;
    bool logstate;
    bool hascookie;
    QSettings *settings;

    PortalEndpoints endpoints;
    // The wait in progress. Any good reply ends it; a failure ends it only when
    // it is the failure of the reply that the wait is for, so that no operation
    // takes another one's failure.
    bool waitInExec = false;
    QNetworkReply *waitedReply = nullptr;
    QString waitFailure;
};
