#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// One request as the simulated portal received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query; // after "?", as sent
    bool hasQuery = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Runs from the moment the whole request had come: a time under test is
    // measured from there, not from the test's start.
    QElapsedTimer sinceArrival;

    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

// What the simulated portal does with one request.
struct ScriptedAnswer
{
    enum class Kind { Answer, Hold, Close, Dribble, Unending };

    Kind kind = Kind::Answer;
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    int byteIntervalMs = 0; // of a dribbled body

    static ScriptedAnswer json(const QByteArray &body);
    static ScriptedAnswer page(const QByteArray &html);
    static ScriptedAnswer redirect(const QByteArray &location);
    static ScriptedAnswer error(int status, const QByteArray &reason);
    // Kept until the test calls releaseHeld(); then sent as `answer`.
    static ScriptedAnswer held(const ScriptedAnswer &answer);
    // The connection is closed without a byte of answer.
    static ScriptedAnswer closeConnection();
    // The head at once, then the body one byte every `byteIntervalMs`: never
    // silent for long, and done only after a long time.
    static ScriptedAnswer dribbled(const ScriptedAnswer &answer, int byteIntervalMs);
    // The head, which promises far more, and the body at once; then the
    // connection stays open as if the rest were on its way: only the client
    // ends it.
    static ScriptedAnswer unending(const ScriptedAnswer &answer);

    ScriptedAnswer &withHeader(const QByteArray &name, const QByteArray &value);
    ScriptedAnswer &after(int milliseconds);
};
Q_DECLARE_METATYPE(ScriptedAnswer)

// An HTTP/1.1 server on 127.0.0.1 (or another loopback address, to play a
// second host) that plays the probe site and the portal.
// It records every request and answers each path from a queue of scripted
// answers; an empty queue falls back to that path's default answer, then to
// the responder, then to 404. Every answer closes its connection.
class PortalSimulator : public QObject
{
    Q_OBJECT

public:
    using Responder = std::function<ScriptedAnswer(const RecordedRequest &)>;

    explicit PortalSimulator(QObject *parent = nullptr);
    ~PortalSimulator() override;

    // Refuses any address outside loopback.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // A loopback port on which nothing listens: a portal that is down.
    static quint16 closedPort();
    quint16 port() const;
    QUrl baseUrl() const;          // http://ADDRESS:PORT, no path
    QUrl url(const QString &path) const;

    void enqueue(const QByteArray &path, const ScriptedAnswer &answer);
    void setDefault(const QByteArray &path, const ScriptedAnswer &answer);
    void setResponder(Responder responder);

    const QList<RecordedRequest> &requests() const { return received; }
    // Every connection taken, a request sent on it or not.
    int connectionCount() const { return connections; }
    QList<RecordedRequest> requestsTo(const QByteArray &path) const;
    int heldCount() const { return held.size(); }
    void releaseHeld();

signals:
    void requestReceived(const RecordedRequest &request);

private:
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    ScriptedAnswer answerFor(const RecordedRequest &request);
    static QByteArray head(const ScriptedAnswer &answer, qint64 contentLength);
    static void send(QTcpSocket *socket, const ScriptedAnswer &answer);
    static void dribble(QTcpSocket *socket, const ScriptedAnswer &answer);

    QTcpServer *server;
    QHash<QByteArray, QQueue<ScriptedAnswer>> queued;
    QHash<QByteArray, ScriptedAnswer> defaults;
    Responder responder;
    QList<RecordedRequest> received;
    int connections = 0;
    QList<QPair<QPointer<QTcpSocket>, ScriptedAnswer>> held;
    QHash<QTcpSocket *, QByteArray> pending;
};
