#pragma once

#include "AnswerBody.h"

#include <QObject>
#include <QString>

#include <optional>

class QNetworkReply;

// Reads one reply's answer as it arrives, into an AnswerBody, and abandons
// the reply as soon as that answer grows past its bound or cannot be
// inflated, or when the whole answer has not come by the reply's deadline:
// the reply then fails with the reader's own text, which says what happened.
// The reply owns its reader.
class AnswerReader : public QObject
{
    Q_OBJECT

public:
    // The deadline counts from now, the reply's send.
    static void attach(QNetworkReply *reply, int deadlineMs);

    // What was read of a finished reply's answer; empty for a reply without
    // a reader.
    static QByteArray answerOf(QNetworkReply *reply);
    // Why the reader abandoned the reply, or a null text.
    static QString failureOf(QNetworkReply *reply);

private:
    AnswerReader(QNetworkReply *reply, int deadlineMs);

    static AnswerReader *of(QNetworkReply *reply);
    void readArrived();
    void readToTheEnd();
    void deadlinePassed(int deadlineMs);
    void abandon(const QString &why);

    QNetworkReply *reply;
    std::optional<AnswerBody> body; // made once the headers have come
    QString failure;
};
