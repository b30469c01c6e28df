#include "AnswerBody.h"

#include <zlib.h>

namespace {

// Whichever header the stream has, zlib's or gzip's.
constexpr int AnyHeaderWindowBits = MAX_WBITS + 32;

bool isCompressed(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed();
    return encoding.compare("gzip", Qt::CaseInsensitive) == 0
        || encoding.compare("deflate", Qt::CaseInsensitive) == 0;
}

} // namespace

AnswerBody::AnswerBody(const QByteArray &contentEncoding)
{
    if (!isCompressed(contentEncoding))
        return;
    stream = std::make_unique<z_stream_s>();
    if (inflateInit2(stream.get(), AnyHeaderWindowBits) != Z_OK) {
        stream.reset();
        found = Fault::Undecodable;
    }
}

AnswerBody::~AnswerBody()
{
    if (stream)
        inflateEnd(stream.get());
}

void AnswerBody::append(const QByteArray &bytes)
{
    if (found != Fault::None || bytes.isEmpty())
        return;
    if (stream)
        inflate(bytes);
    else
        keep(bytes.constData(), bytes.size());
}

// An answer that says it is compressed and has no body at all, as a redirect
// may, is empty rather than cut.
void AnswerBody::finish()
{
    if (found == Fault::None && streamStarted && !streamEnded)
        found = Fault::Undecodable;
}

// Bytes after the end of the compressed stream are ignored. The inflater
// asking for more input (Z_BUF_ERROR) is no fault: a piece of the answer may
// end just where a piece of inflated text is full.
void AnswerBody::inflate(const QByteArray &bytes)
{
    if (streamEnded)
        return;
    streamStarted = true;
    stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream->avail_in = uInt(bytes.size());
    char piece[InflatedPieceBytes];
    for (;;) {
        stream->next_out = reinterpret_cast<Bytef *>(piece);
        stream->avail_out = sizeof piece;
        const int result = ::inflate(stream.get(), Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            found = Fault::Undecodable;
            return;
        }
        keep(piece, int(sizeof piece - stream->avail_out));
        if (found != Fault::None)
            return;
        if (result == Z_STREAM_END) {
            streamEnded = true;
            return;
        }
        if (stream->avail_out != 0)
            return; // every byte given has been inflated
    }
}

void AnswerBody::keep(const char *data, int size)
{
    if (size > MaxBytes - kept.size()) {
        found = Fault::TooLarge;
        return;
    }
    kept.append(data, size);
}
