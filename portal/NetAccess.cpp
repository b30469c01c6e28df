#include "NetAccess.h"

#include "AnswerReader.h"
#include "BoundedCookieJar.h"
#include "PasswordCipher.h"
#include "SettingsKeys.h"
#include "WholeCharacters.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>

namespace Keys = PortalSettingsKeys;

namespace {

constexpr int ProbeRequestCount = 3; // the outside page, then at most two redirects

constexpr char AcceptEncodingHeader[] = "Accept-Encoding";
constexpr char SetCookieHeader[] = "Set-Cookie";
constexpr char LocationHeader[] = "Location";
constexpr char PageTag[] = "<html>";
constexpr char InputWord[] = "input";
constexpr char AccessServerPattern[] = "([0-9a-f]{8})";
constexpr char IntranetAddressPattern[] = "([0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3})";
// Said when the probe ends without the portal's page and no reply failed: the
// outside page answered for itself, or the redirects led somewhere else.
constexpr char PortalPageNotFound[] =
    "The portal's login page was not found: this computer may be online already, or not on the campus network.";

constexpr char LoginPath[] = "/portalNat444/AccessServices/login";
constexpr char LoginRefererPath[] = "/portalNat444/index.jsp";
constexpr char LoginForm[] = "accountID=%1%40quor.inter&password=%2&brasAddress=%3&userIntranetAddress=%4";
constexpr char LogoutPath[] = "/portalNat444/AccessServices/logout?";
constexpr char LogoutRefererPath[] = "/portalNat444/main2.jsp";
constexpr char LogoutForm[] = "brasAddress=%1&userIntranetAddress=%2";
constexpr char FormContentType[] = "application/x-www-form-urlencoded;charset=utf-8";

// The most of a failure text that the "Error" box shows: the network layer's
// text carries the server's reason phrase and the address, both of any length.
constexpr int MaxShownFailureLength = 300;
constexpr QChar CutMark(0x2026); // "…"

// At most MaxShownFailureLength characters, cut between whole characters.
QString shownFailure(const QString &failure)
{
    if (failure.size() <= MaxShownFailureLength)
        return failure;
    return leftWholeCharacters(failure, MaxShownFailureLength - 1) + CutMark;
}

// The text is plain, whatever it looks like: rich text would let a reason
// phrase make the box load a file or a resource (an <img> of a FIFO freezes
// the program) or offer a link to open.
void showErrorBox(const QString &failure)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QStringLiteral("Error"));
    box.setTextFormat(Qt::PlainText); // before the text, which is never parsed then
    box.setText(shownFailure(failure));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

// Bytes up to the first NUL, as UTF-8 text.
QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// The element that starts at `start`: up to, but not including, the byte just
// before the next "/", so that the quote in front of "/>" stays out. Where no
// "/" follows, the rest of the body.
QString elementAt(const QByteArray &body, int start)
{
    const int slash = body.indexOf('/', start);
    const int length = slash < 0 ? body.size() - start : qMax(0, slash - start - 1);
    return textUpToNul(body.mid(start, length));
}

// Whole cookies, one a line, as many as fit in the jar's bound: one answer
// must not fill the store. A real session cookie is a few dozen bytes.
QByteArray boundedCookies(const QByteArray &rawSetCookie)
{
    if (rawSetCookie.size() <= BoundedCookieJar::MaxBytes)
        return rawSetCookie;
    QByteArray kept;
    for (const QByteArray &line : rawSetCookie.split('\n')) {
        const int grown = kept.size() + (kept.isEmpty() ? 0 : 1) + line.size();
        if (grown > BoundedCookieJar::MaxBytes)
            break;
        if (!kept.isEmpty())
            kept += '\n';
        kept += line;
    }
    return kept;
}

// Only an absolute web address is followed. Anything else ("file:", "data:",
// "qrc:", a relative path) would make the access manager read something of
// this computer on a stranger's word; it counts as no address at all, like a
// missing Location, and leaves the probe nothing to follow.
QUrl followedLocation(const QByteArray &rawLocation)
{
    const QUrl location(textUpToNul(rawLocation));
    const QString scheme = location.scheme();
    const bool isWebAddress = (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !location.host().isEmpty();
    return isWebAddress ? location : QUrl();
}

QString firstMatch(const QString &text, const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).captured(1);
}

} // namespace

NetAccess::NetAccess(QSettings *settings, QObject *parent)
    : NetAccess(settings, PortalEndpoints::compiledIn(), parent)
{
}

NetAccess::NetAccess(QSettings *settings, const PortalEndpoints &endpoints, QObject *parent)
    : QObject(parent)
    , request(QUrl())
    , settings(settings)
    , endpoints(endpoints)
{
    // Compression is asked for as the toolkit would ask for it; named by the
    // client, compressed answers reach the answer reader as sent, and it
    // inflates them within its bound, where the toolkit would inflate any
    // amount.
    request.setRawHeader(AcceptEncodingHeader, AnswerBody::AcceptedEncodings);
    manager = new QNetworkAccessManager(this);
    cookieJar = new BoundedCookieJar(endpoints.portalBase.host(), this);
    // Installed at once, so that the cookies of every answer pass through
    // its bound, a failed one's too.
    manager->setCookieJar(cookieJar);
    eventLoop = new QEventLoop(this);
    loadSettings();
    connect(manager, SIGNAL(finished(QNetworkReply*)), this, SLOT(ServerReplyHandler(QNetworkReply*)));
}

bool NetAccess::isLoggedIn() const
{
    return logstate;
}

void NetAccess::loadSettings()
{
    logstate = settings->value(Keys::logstate, false).toBool();
    hascookie = settings->value(Keys::hascookie, false).toBool();
    if (!hascookie)
        return;
    userIntranetAddress = settings->value(Keys::userIntranetAddress).toString();
    braAddress = settings->value(Keys::braAddress).toString();
    fileCookies(boundedCookies(settings->value(Keys::cookie).toByteArray()));
}

// Files cookies under the portal's own address, whichever site sent them, so
// that they go out with the login and logout posts.
void NetAccess::fileCookies(const QByteArray &rawSetCookie)
{
    cookieJar->setCookiesFromUrl(QNetworkCookie::parseCookies(rawSetCookie), endpoints.portalBase);
}

void NetAccess::login(QString userId, QString userPass)
{
    if (!hascookie) {
        probePortal();
        if (!hascookie)
            return;
    }
    request.setUrl(QUrl(endpoints.portalBase.toString() + QLatin1String(LoginPath)));
    setFormHeaders(QLatin1String(LoginRefererPath));
    // One pass over the template: text that a value brings in is never taken
    // for a placeholder, and "%40" is none.
    const QString form = QString::fromLatin1(LoginForm)
                             .arg(userId, encryptPassword(userPass), braAddress, userIntranetAddress);
    waitFor(guarded(manager->post(request, form.toUtf8())));
}

void NetAccess::logout()
{
    request.setUrl(QUrl(endpoints.portalBase.toString() + QLatin1String(LogoutPath)));
    setFormHeaders(QLatin1String(LogoutRefererPath));
    const QString form = QString::fromLatin1(LogoutForm).arg(braAddress, userIntranetAddress);
    waitFor(guarded(manager->post(request, form.toUtf8())));
}

// The request object is shared by every operation; headers are replaced,
// never removed, so the probe's GETs carry them too.
void NetAccess::setFormHeaders(const QString &refererPath)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(FormContentType));
    request.setRawHeader("Referer", (endpoints.portalBase.toString() + refererPath).toUtf8());
}

// Every request has a deadline as a whole, from its send: the toolkit's
// transfer timeout measures only silence, and a portal that sends a byte now
// and then would hold a wait for ever. Its answer is read as it arrives,
// within a bound.
QNetworkReply *NetAccess::guarded(QNetworkReply *reply)
{
    AnswerReader::attach(reply, endpoints.transferTimeoutMs);
    return reply;
}

// Waits in the one event loop until a reply has been handled. Returns false
// when the reply that was sent failed; the "Error" box has then been shown.
// While another operation waits, the loop is busy: this one returns at once
// and its reply is handled whenever it arrives.
bool NetAccess::waitFor(QNetworkReply *sent)
{
    if (waitInExec)
        return true;
    waitInExec = true;
    waitedReply = sent;
    eventLoop->exec();
    waitInExec = false;
    waitedReply = nullptr;
    if (waitFailure.isNull())
        return true;
    showErrorBox(std::exchange(waitFailure, QString()));
    return false;
}

void NetAccess::endWait()
{
    waitedReply = nullptr;
    eventLoop->exit(0);
}

void NetAccess::ServerReplyHandler(QNetworkReply *reply)
{
    reply->deleteLater(); // nothing reads a reply once its handler has returned

    // An answer abandoned by its reader fails with the reader's words.
    QString failure = AnswerReader::failureOf(reply);
    if (failure.isNull() && reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (!failure.isNull()) {
        if (waitInExec && reply == waitedReply) {
            waitFailure = failure;
            endWait();
        } else {
            showErrorBox(failure);
        }
        return;
    }

    // The wait returns once control is back in the loop, after the handler.
    if (waitInExec)
        endWait();

    if (!hascookie && !logstate)
        handleProbeReply(reply);
    else if (hascookie && !logstate)
        handleLoginReply(reply);
    else if (hascookie && logstate)
        handleLogoutReply(reply);
}

void NetAccess::probePortal()
{
    // While another operation waits, the GETs go out without waiting and
    // their replies are handled whenever they come: this probe then cannot
    // tell what they found.
    const bool seesItsReplies = !waitInExec;
    request.setUrl(endpoints.probeUrl);
    // The portal answers with redirects and then its page; once a page has
    // given the addresses, a further GET would only be taken for a login. A
    // reply without an address to follow ends the probe too: a GET to no
    // address would only fail with the network layer's puzzling words.
    for (int sent = 0; sent < ProbeRequestCount && !hascookie && !request.url().isEmpty(); ++sent) {
        if (!waitFor(guarded(manager->get(request))))
            return; // the "Error" box has said why
    }
    if (!hascookie && seesItsReplies)
        showErrorBox(QString::fromLatin1(PortalPageNotFound));
}

void NetAccess::handleProbeReply(QNetworkReply *reply)
{
    if (reply->hasRawHeader(SetCookieHeader)) {
        const QByteArray rawSetCookie = boundedCookies(reply->rawHeader(SetCookieHeader));
        settings->setValue(Keys::cookie, rawSetCookie);
        fileCookies(rawSetCookie);
    }

    // Followed as sent, unresolved: a relative Location leaves nothing to follow.
    request.setUrl(followedLocation(reply->rawHeader(LocationHeader)));

    const QByteArray body = AnswerReader::answerOf(reply);
    if (!body.contains(PageTag))
        return;

    // The page's last "input" element carries the access server's address,
    // the one before it the computer's intranet address.
    const int last = body.lastIndexOf(InputWord);
    if (last < 0)
        return;
    braAddress = firstMatch(elementAt(body, last), AccessServerPattern);
    settings->setValue(Keys::braAddress, braAddress);

    const int secondLast = last > 0 ? body.left(last).lastIndexOf(InputWord) : -1;
    if (secondLast < 0)
        return;
    userIntranetAddress = firstMatch(elementAt(body, secondLast), IntranetAddressPattern);
    hascookie = true;
    settings->setValue(Keys::userIntranetAddress, userIntranetAddress);
    settings->setValue(Keys::hascookie, true);
}

void NetAccess::handleLoginReply(QNetworkReply *reply)
{
    const Data info = readReply(LoginReplyType, AnswerReader::answerOf(reply));
    if (!isAcceptedReply(info)) {
        // The portal may have forgotten the session that the stored cookie
        // names (it restarted, or the session expired): the next login
        // probes again. The stored cookie and addresses stay until then.
        hascookie = false;
        settings->setValue(Keys::hascookie, false);
        emit replyLogin(info);
        return;
    }
    emit replyLogin(info);
    // The receivers above still saw the client logged out.
    logstate = true;
    settings->setValue(Keys::logstate, true);
}

void NetAccess::handleLogoutReply(QNetworkReply *reply)
{
    const Data info = readReply(LogoutReplyType, AnswerReader::answerOf(reply));
    if (isAcceptedReply(info)) {
        // The next login probes again; the stored cookie and addresses stay
        // but are not read while "hascookie" is false.
        logstate = false;
        hascookie = false;
        settings->setValue(Keys::logstate, false);
        settings->setValue(Keys::hascookie, false);
    }
    emit replyLogout(info);
}

QString NetAccess::encryptPassword(QString password)
{
    return PasswordCipher::encrypt(password, endpoints.rsaModulus);
}
