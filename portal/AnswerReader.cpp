#include "AnswerReader.h"

#include <QNetworkReply>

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

} // namespace

AnswerReader::AnswerReader(QNetworkReply *reply)
    : QObject(reply)
    , reply(reply)
{
    reply->setReadBufferSize(ReadAheadBytes);
    connect(reply, &QIODevice::readyRead, this, &AnswerReader::readArrived);
}

void AnswerReader::attach(QNetworkReply *reply)
{
    new AnswerReader(reply);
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
    reader->readArrived(); // whatever came with the end of the answer
    return reader->body ? reader->body->text() : QByteArray();
}

QString AnswerReader::failureOf(QNetworkReply *reply)
{
    AnswerReader *reader = of(reply);
    if (!reader)
        return QString();
    reader->readArrived();
    return reader->body ? faultText(reader->body->fault()) : QString();
}

void AnswerReader::readArrived()
{
    if (!reply->isOpen())
        return; // aborted: nothing more is read
    if (!body)
        body.emplace(reply->rawHeader(ContentEncodingHeader));
    if (body->fault() != AnswerBody::Fault::None)
        return;
    body->append(reply->readAll());
    if (body->fault() != AnswerBody::Fault::None && reply->isRunning())
        reply->abort(); // finishes the reply, failed, before it returns
}
