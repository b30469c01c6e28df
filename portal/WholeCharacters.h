#pragma once

#include <QString>

// The first `maxLength` UTF-16 units of `text`, or one fewer where the cut
// would keep half of a surrogate pair: a bounded text never ends in a broken
// character.
inline QString leftWholeCharacters(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    if (maxLength > 0 && text.at(maxLength - 1).isHighSurrogate())
        --maxLength;
    return text.left(maxLength);
}
