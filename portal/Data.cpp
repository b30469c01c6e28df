#include "Data.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>

namespace {

constexpr char ResultCodeKey[] = "resultCode";
constexpr char ResultDescribeKey[] = "resultDescribe";
constexpr char TotalFlowKey[] = "totalflow";
constexpr char UsedFlowKey[] = "usedflow";
constexpr char SurplusMoneyKey[] = "surplusmoney";

constexpr qint32 LoginAccepted = 0;
constexpr qint32 LoginAcceptedAlready = 11;
constexpr qint32 LogoutAccepted = 0;
constexpr qint32 LogoutAcceptedAlready = 3;

// The toolkit's conversion would wrap a code beyond 32 bits, possibly onto an
// accepted one: such a code is no answer of the portal.
bool isBeyond32Bits(const QJsonValue &code)
{
    if (code.isDouble()) {
        const double value = code.toDouble();
        // The bounds of what rounds half up into a 32-bit integer.
        return !(value >= -2147483648.5 && value < 2147483647.5);
    }
    if (code.isString()) {
        static const QRegularExpression wholeNumber(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        bool fits = false;
        code.toString().toInt(&fits);
        return !fits && wholeNumber.match(code.toString()).hasMatch();
    }
    return false;
}

} // namespace

Data readReply(qint32 replyType, const QByteArray &body)
{
    Data info;
    info.replyType = replyType;

    // A body without a code is no answer of the portal: it keeps the code of
    // a refusal, and whatever description it gives is shown.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const QJsonValue code = answer.value(QLatin1String(ResultCodeKey));
    // The portal's type is loose: numbers round half up, digit strings count,
    // any other value reads as 0.
    if (answer.contains(QLatin1String(ResultCodeKey)) && !isBeyond32Bits(code))
        info.resultCode = code.toVariant().toInt();
    if (isAcceptedReply(info)) {
        if (replyType == LoginReplyType) {
            info.totalflow = answer.value(QLatin1String(TotalFlowKey)).toString();
            info.usedflow = answer.value(QLatin1String(UsedFlowKey)).toString();
            info.surplusmoney = answer.value(QLatin1String(SurplusMoneyKey)).toString();
        }
    } else {
        info.resultDescribe = answer.value(QLatin1String(ResultDescribeKey)).toString();
    }
    return info;
}

bool isAcceptedReply(const Data &info)
{
    switch (info.replyType) {
    case LoginReplyType:
        return info.resultCode == LoginAccepted || info.resultCode == LoginAcceptedAlready;
    case LogoutReplyType:
        return info.resultCode == LogoutAccepted || info.resultCode == LogoutAcceptedAlready;
    default:
        return false;
    }
}
