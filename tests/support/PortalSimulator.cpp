/*
 * Plays an HTTP/1.1 server on a loopback port. Each connection's bytes are buffered until a full
 * head and its Content-Length body have come. The request is then recorded and signalled, and an
 * answer is taken from the path's queue, else its default, else the responder, else a 404.
 * ScriptedAnswer's builders set a status, headers, body and a kind, and the kind decides how the
 * answer goes out. It can go at once or after a delay, be held until released, be replaced by a
 * dropped connection, go out a byte at a time, or claim a length far beyond its body.
 */
#include "PortalSimulator.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr char HeaderEnd[] = "\r\n\r\n";

} // namespace

// Names compare without regard to case, and the first match wins. An absent header gives an empty
// array, which toInt() reads as 0.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

ScriptedAnswer ScriptedAnswer::json(const QByteArray &body)
{
    ScriptedAnswer answer;
    answer.body = body;
    return answer.withHeader("Content-Type", "application/json;charset=utf-8");
}

ScriptedAnswer ScriptedAnswer::page(const QByteArray &html)
{
    ScriptedAnswer answer;
    answer.body = html;
    return answer.withHeader("Content-Type", "text/html;charset=utf-8");
}

ScriptedAnswer ScriptedAnswer::redirect(const QByteArray &location)
{
    ScriptedAnswer answer;
    answer.status = 302;
    answer.reason = "Found";
    // A null location gives a 302 with no Location header at all.
    if (!location.isNull())
        answer.withHeader("Location", location);
    return answer;
}

ScriptedAnswer ScriptedAnswer::error(int status, const QByteArray &reason)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.reason = reason;
    // The reason phrase is also the body. Example: error(502, "Bad Gateway") sends an 11-byte
    // body.
    answer.body = reason;
    return answer;
}

ScriptedAnswer ScriptedAnswer::held(const ScriptedAnswer &answer)
{
    ScriptedAnswer holding = answer;
    // Everything else of the answer is kept. answer() turns it back into a plain answer when it
    // parks it.
    holding.kind = Kind::Hold;
    return holding;
}

ScriptedAnswer ScriptedAnswer::closeConnection()
{
    ScriptedAnswer answer;
    answer.kind = Kind::Close;
    return answer;
}

ScriptedAnswer ScriptedAnswer::dribbled(const ScriptedAnswer &answer, int byteIntervalMs)
{
    ScriptedAnswer dribbling = answer;
    dribbling.kind = Kind::Dribble;
    dribbling.byteIntervalMs = byteIntervalMs;
    return dribbling;
}

ScriptedAnswer ScriptedAnswer::unending(const ScriptedAnswer &answer)
{
    ScriptedAnswer unending = answer;
    unending.kind = Kind::Unending;
    return unending;
}

ScriptedAnswer &ScriptedAnswer::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Headers are appended, never replaced, so one name may go out several times.
    headers.append({name, value});
    return *this;
}

ScriptedAnswer &ScriptedAnswer::after(int milliseconds)
{
    // Only plain answers honour the delay. Held, dribbled, unending and closing answers ignore it.
    delayMs = milliseconds;
    return *this;
}

PortalSimulator::PortalSimulator(QObject *parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, [this] {
        // Several connections may be pending when the signal arrives, so the loop drains them all.
        // Each socket deletes itself on disconnect, and its destruction drops its partial buffer.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            ++connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { pending.remove(socket); });
        }
    });
}

PortalSimulator::~PortalSimulator() = default;

bool PortalSimulator::listen(quint16 port, const QHostAddress &address)
{
    // A non-loopback address makes listen fail without opening any socket.
    return address.isLoopback() && server->listen(address, port);
}

quint16 PortalSimulator::closedPort()
{
    // Binds a free port on localhost and frees it again when the probe is destroyed. The number
    // returned then has nothing listening on it, unless something else takes it meanwhile.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

quint16 PortalSimulator::port() const
{
    return server->serverPort();
}

QUrl PortalSimulator::baseUrl() const
{
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(server->serverAddress().toString());
    base.setPort(port());
    return base;
}

QUrl PortalSimulator::url(const QString &path) const
{
    // The path is appended to the base URL's text, so it must start with a slash.
    return QUrl(baseUrl().toString() + path);
}

void PortalSimulator::enqueue(const QByteArray &path, const ScriptedAnswer &answer)
{
    queued[path].enqueue(answer);
}

void PortalSimulator::setDefault(const QByteArray &path, const ScriptedAnswer &answer)
{
    defaults.insert(path, answer);
}

void PortalSimulator::setResponder(Responder newResponder)
{
    responder = std::move(newResponder);
}

QList<RecordedRequest> PortalSimulator::requestsTo(const QByteArray &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : received) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void PortalSimulator::releaseHeld()
{
    // Swapping the list out empties held before any answer is sent. Only entries whose socket
    // still tests true are answered.
    const auto waiting = std::exchange(held, {});
    for (const auto &[socket, answer] : waiting) {
        if (socket)
            send(socket, answer);
    }
}

// Collects one request (head and Content-Length body), then answers it.
void PortalSimulator::readFrom(QTcpSocket *socket)
{
    // A request may arrive over many reads. Each read appends to the connection's buffer, and the
    // parse starts over from the beginning.
    QByteArray &buffer = pending[socket];
    buffer += socket->readAll();
    const int headEnd = buffer.indexOf(HeaderEnd);
    if (headEnd < 0)
        return;

    RecordedRequest request;
    // Lines are split on \n and trimmed, which drops the \r of CRLF endings. The request line's
    // second word is the target, and it is cut at its first ? into path and query.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const int queryStart = target.indexOf('?');
    request.hasQuery = queryStart >= 0;
    request.path = request.hasQuery ? target.left(queryStart) : target;
    request.query = request.hasQuery ? target.mid(queryStart + 1) : QByteArray();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Only lines with a colon after at least one character become headers.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A request without Content-Length is complete once its head has come. Example: if the head
    // ends at index 100 with Content-Length 20, the body starts at 104, so at least 124 bytes must
    // be buffered.
    const int bodyLength = request.header("Content-Length").toInt();
    const int bodyStart = headEnd + int(qstrlen(HeaderEnd));
    if (buffer.size() - bodyStart < bodyLength)
        return;
    request.body = buffer.mid(bodyStart, bodyLength);
    // Clearing the buffer discards any bytes beyond this body as well.
    buffer.clear();
    // The clock starts once the request is whole. Deadline tests measure from this moment.
    request.sinceArrival.start();

    // The request is recorded and signalled before anything is written, so a listener sees it even
    // when the answer drops the connection.
    received.append(request);
    emit requestReceived(request);
    answer(socket, request);
}

void PortalSimulator::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    const ScriptedAnswer scripted = answerFor(request);
    switch (scripted.kind) {
    case ScriptedAnswer::Kind::Close:
        socket->abort();
        return;
    case ScriptedAnswer::Kind::Dribble:
        dribble(socket, scripted);
        return;
    case ScriptedAnswer::Kind::Unending:
        // The head claims 2^40 bytes (1099511627776), the body follows, and the connection stays
        // open. The client is left waiting for data that never comes.
        socket->write(head(scripted, qint64(1) << 40) + scripted.body);
        return;
    case ScriptedAnswer::Kind::Hold: {
        ScriptedAnswer release = scripted;
        // The answer is parked as a plain one so that releaseHeld() sends it whole. Its delay is
        // not applied then.
        release.kind = ScriptedAnswer::Kind::Answer;
        held.append({socket, release});
        return;
    }
    case ScriptedAnswer::Kind::Answer:
        if (scripted.delayMs > 0) {
            // If the socket is deleted during the delay, for example after the client disconnects,
            // the QPointer becomes null and the answer is dropped.
            QPointer<QTcpSocket> target(socket);
            QTimer::singleShot(scripted.delayMs, this, [target, scripted] {
                if (target)
                    send(target, scripted);
            });
        } else {
            send(socket, scripted);
        }
        return;
    }
}

ScriptedAnswer PortalSimulator::answerFor(const RecordedRequest &request)
{
    auto queue = queued.find(request.path);
    if (queue != queued.end() && !queue->isEmpty())
        return queue->dequeue();
    if (defaults.contains(request.path))
        return defaults.value(request.path);
    if (responder)
        return responder(request);
    return ScriptedAnswer::error(404, "Not Found");
}

QByteArray PortalSimulator::head(const ScriptedAnswer &answer, qint64 contentLength)
{
    // Example: error(502, "Bad Gateway") gives "HTTP/1.1 502 Bad Gateway", then its headers,
    // "Content-Length: 11" and "Connection: close".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    for (const auto &[name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

void PortalSimulator::send(QTcpSocket *socket, const ScriptedAnswer &answer)
{
    socket->write(head(answer, answer.body.size()) + answer.body);
    // disconnectFromHost() waits until the written bytes have gone out, and then closes.
    socket->disconnectFromHost();
}

// The timer goes with the socket, when the client gives up.
void PortalSimulator::dribble(QTcpSocket *socket, const ScriptedAnswer &answer)
{
    socket->write(head(answer, answer.body.size()));
    auto *timer = new QTimer(socket);
    // The position lives in a shared_ptr, so every call of the copied lambda advances the same
    // count. Example: a 10-byte body at 50 ms per byte ends about 500 ms after the head. An empty
    // body waits one interval, writes nothing, and closes.
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body = answer.body, sent] {
        socket->write(body.mid((*sent)++, 1));
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(answer.byteIntervalMs);
}
