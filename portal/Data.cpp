#include "Data.h"

#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace

Data readReply(qint32 replyType, const QByteArray &body)
{
    Data info;
    info.replyType = replyType;

    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (!answer.contains(QLatin1String(ResultCodeKey)))
        return info;

    // The portal's type is loose: numbers round half up, digit strings count,
    // any other value reads as 0.
    info.resultCode = answer.value(QLatin1String(ResultCodeKey)).toVariant().toInt();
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
