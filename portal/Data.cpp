#include "Data.h"

#include "WholeCharacters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>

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

// The toolkit reads a code as a 64-bit whole number and then cuts it to 32
// bits, so that a code beyond 32 bits could wrap onto an accepted one. The
// code is therefore read once, by that same reading, and one that lies beyond
// 32 bits is no answer of the portal. Everything else reads as the toolkit
// reads it: numbers round half up, digit strings count, any other value is 0.
std::optional<qint32> readResultCode(const QJsonValue &code)
{
    const QVariant value = code.toVariant();
    if (code.isDouble()) {
        const double number = code.toDouble();
        // The bounds of what rounds half up into a 32-bit integer.
        if (!(number >= -2147483648.5 && number < 2147483647.5))
            return std::nullopt;
        return value.toInt();
    }
    if (code.isString()) {
        bool whole = false;
        const qlonglong number = value.toLongLong(&whole);
        if (whole) {
            if (number < std::numeric_limits<qint32>::min() || number > std::numeric_limits<qint32>::max())
                return std::nullopt;
            return qint32(number);
        }
        // Not even 64 bits hold it, or it is no whole number at all: the same
        // reading as a real number tells a huge figure from a word.
        if (std::abs(value.toDouble()) >= 2147483648.0)
            return std::nullopt;
        return 0;
    }
    return value.toInt();
}

// Bounds what one answer can leave in the store and on the window: real
// figures and descriptions are a few characters.
QString boundedText(const QJsonValue &value, int maxLength)
{
    return leftWholeCharacters(value.toString(), maxLength);
}

} // namespace

Data readReply(qint32 replyType, const QByteArray &body)
{
    Data info;
    info.replyType = replyType;

    // A body without a code is no answer of the portal: it keeps the code of
    // a refusal, and whatever description it gives is shown.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (answer.contains(QLatin1String(ResultCodeKey)))
        info.resultCode = readResultCode(answer.value(QLatin1String(ResultCodeKey))).value_or(info.resultCode);
    if (isAcceptedReply(info)) {
        if (replyType == LoginReplyType) {
            info.totalflow = boundedText(answer.value(QLatin1String(TotalFlowKey)), MaxUsageLength);
            info.usedflow = boundedText(answer.value(QLatin1String(UsedFlowKey)), MaxUsageLength);
            info.surplusmoney = boundedText(answer.value(QLatin1String(SurplusMoneyKey)), MaxUsageLength);
        }
    } else {
        info.resultDescribe = boundedText(answer.value(QLatin1String(ResultDescribeKey)), MaxDescribeLength);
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
