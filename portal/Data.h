#pragma once

#include <QByteArray>
#include <QString>

// Kinds of reply that a Data record can carry.
constexpr qint32 LoginReplyType = 0;
constexpr qint32 LogoutReplyType = 1;

// How one login or logout ended, as the portal answered it. Passed by value
// through the client's signals; every receiver works on its own copy.
struct Data
{
    qint32 replyType = LoginReplyType;
    qint32 resultCode = -1;
    QString totalflow;
    QString usedflow;
    QString surplusmoney;
    QString resultDescribe;
};

// The longest texts that a reply may carry into a record; the rest is cut.
constexpr int MaxUsageLength = 32;     // each of the three usage figures
constexpr int MaxDescribeLength = 200; // the portal's words for a refusal

// Reads the portal's JSON answer into a record of the given kind. The usage
// figures are read only from an accepted login, the description only from a
// refusal. A body that is not a JSON object with a "resultCode", or whose code
// lies beyond 32 bits, is a refusal with code -1 (with the description that an
// object gives): an HTML error page must never pass for an accepted login or
// logout. Each text is cut to its bound above.
Data readReply(qint32 replyType, const QByteArray &body);

// A login is accepted on code 0 or 11, a logout on 0 or 3; every other code,
// and every other kind of record, is a refusal.
bool isAcceptedReply(const Data &info);
