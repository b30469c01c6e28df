#include "AnswerReader.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// The most of an answer that the network layer holds for the reader: it
// reads on only as the reader takes what it has.
constexpr qint64 ReadAheadBytes = 64 * 1024;

constexpr char ContentEncodingHeader[] = "Content-Encoding";

QString faultText(AnswerBody::Fault fault)
{
    switch (fault) {
    case AnswerBody::Fault::TooLarge:
        return QStringLiteral("The answer was larger than %1 KiB and was abandoned.").arg(AnswerBody::MaxBytes / 1024);
    case AnswerBody::Fault::Undecodable:
        return QStringLiteral("The answer's compressed data could not be read.");
    case AnswerBody::Fault::None:
        break;
    }
    return QString();
}

// "30", "2.5", "0.2": seconds as a person writes them. Ten digits hold any
// deadline in milliseconds.
QString secondsText(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 10);
}

// The deadline is the client's own: the network layer would only say that
// the reply was canceled, which a user takes for something they did.
QString deadlineText(int deadlineMs)
{
    return QStringLiteral("No complete answer within %1 %2.")
        .arg(secondsText(deadlineMs), deadlineMs == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

} // namespace

AnswerReader::AnswerReader(QNetworkReply *reply, int deadlineMs)
    : QObject(reply)
    , reply(reply)
{
    reply->setReadBufferSize(ReadAheadBytes);
    connect(reply, &QIODevice::readyRead, this, &AnswerReader::readArrived);
    QTimer::singleShot(deadlineMs, this, [this, deadlineMs] { deadlinePassed(deadlineMs); });
}

void AnswerReader::attach(QNetworkReply *reply, int deadlineMs)
{
    new AnswerReader(reply, deadlineMs);
}

AnswerReader *AnswerReader::of(QNetworkReply *reply)
{
    return reply->findChild<AnswerReader *>(QString(), Qt::FindDirectChildrenOnly);
}

QByteArray AnswerReader::answerOf(QNetworkReply *reply)
{
    AnswerReader *reader = of(reply);
    if (!reader)
        return QByteArray();
    reader->readToTheEnd();
    return reader->body && reader->failure.isNull() ? reader->body->text() : QByteArray();
}

QString AnswerReader::failureOf(QNetworkReply *reply)
{
    AnswerReader *reader = of(reply);
    if (!reader)
        return QString();
    reader->readToTheEnd();
    return reader->failure;
}

void AnswerReader::readArrived()
{
    if (!failure.isNull() || !reply->isOpen())
        return; // abandoned or aborted: nothing more is read
    if (!body)
        body.emplace(reply->rawHeader(ContentEncodingHeader));
    body->append(reply->readAll());
    if (body->fault() != AnswerBody::Fault::None)
        abandon(faultText(body->fault()));
}

// A reply that has finished by then is left alone: its answer stands.
void AnswerReader::deadlinePassed(int deadlineMs)
{
    if (reply->isRunning())
        abandon(deadlineText(deadlineMs));
}

// Whatever came with the end of a finished answer, and whether it was whole.
void AnswerReader::readToTheEnd()
{
    readArrived();
    if (!failure.isNull() || !body || !reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return;
    body->finish();
    if (body->fault() != AnswerBody::Fault::None)
        abandon(faultText(body->fault()));
}

// The text comes first: aborting finishes the reply, failed, before it
// returns, and its handler asks for the text.
void AnswerReader::abandon(const QString &why)
{
    failure = why;
    if (reply->isRunning())
        reply->abort();
}
