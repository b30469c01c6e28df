#pragma once

#include "AnswerBody.h"

#include <QObject>
#include <QString>

#include <optional>

class QNetworkReply;

// Reads one reply's answer as it arrives, into an AnswerBody, and abandons
// the reply as soon as that answer grows past its bound or cannot be
// inflated: the reply then fails with the reader's own text. The reply owns
// its reader.
class AnswerReader : public QObject
{
    Q_OBJECT

public:
    static void attach(QNetworkReply *reply);

    // What was read of a finished reply's answer; empty for a reply without
    // a reader.
    static QByteArray answerOf(QNetworkReply *reply);
    // Why the reader abandoned the reply, or a null text.
    static QString failureOf(QNetworkReply *reply);

private:
    explicit AnswerReader(QNetworkReply *reply);

    static AnswerReader *of(QNetworkReply *reply);
    void readArrived();

    QNetworkReply *reply;
    std::optional<AnswerBody> body; // made once the headers have come
};
