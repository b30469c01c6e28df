#pragma once

#include "PortalSimulator.h"

#include <QByteArray>

// Bodies in gzip format, compressed with zlib as a server would send them.
namespace GzipBody {

QByteArray of(const QByteArray &text);
// Uncompressed (stored) deflate blocks in gzip form: each byte of the text
// is one byte on the wire, so that a test can say where a piece of the
// answer ends in the inflated text.
QByteArray stored(const QByteArray &text);
// The last field of a gzip stream, the text's length: a stream cut by this
// much lacks only that.
constexpr int LengthTrailerBytes = 4;

// `start`, then zero bytes up to `inflatedSize` in all, compressed a piece at
// a time so that the whole text is never held: a few hundred KiB that
// inflate to hundreds of MiB.
QByteArray bomb(const QByteArray &start, qint64 inflatedSize);

// `answer` as it stands, saying that its body is gzip.
ScriptedAnswer labelled(ScriptedAnswer answer);
// `answer` with its body compressed, and saying so.
ScriptedAnswer gzipped(ScriptedAnswer answer);

} // namespace GzipBody
