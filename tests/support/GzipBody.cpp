/*
 * Builds gzip bodies for simulated answers by driving one zlib deflate stream per body. A text can
 * be compressed or stored whole, or a short start can be followed by many zeros fed in 1 MiB
 * pieces. The last two helpers mark a ScriptedAnswer's body as gzip, compressing it first or
 * leaving it as it is.
 */
#include "GzipBody.h"

#include <zlib.h>

namespace {

// Adding 16 to the window bits makes zlib wrap the deflate data in a gzip header and trailer, not
// a zlib one.
constexpr int GzipWindowBits = MAX_WBITS + 16;
constexpr int ZeroPieceBytes = 1024 * 1024;

// One gzip stream, written a piece at a time.
struct Deflater
{
    explicit Deflater(int level = Z_BEST_COMPRESSION)
    {
        deflateInit2(&stream, level, Z_DEFLATED, GzipWindowBits, 9, Z_DEFAULT_STRATEGY);
    }
    ~Deflater() { deflateEnd(&stream); }

    void add(const QByteArray &piece, bool last)
    {
        char buffer[64 * 1024];
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        // Each round fills at most 64 KiB of output. A full buffer means deflate may have more to
        // give, so the loop runs until a round leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }

    z_stream stream{};
    QByteArray out;
};

} // namespace

namespace GzipBody {

QByteArray of(const QByteArray &text)
{
    Deflater deflater;
    deflater.add(text, true);
    return deflater.out;
}

QByteArray stored(const QByteArray &text)
{
    Deflater deflater(Z_NO_COMPRESSION);
    deflater.add(text, true);
    return deflater.out;
}

QByteArray bomb(const QByteArray &start, qint64 inflatedSize)
{
    Deflater deflater;
    deflater.add(start, false);
    const QByteArray zeros(ZeroPieceBytes, '\0');
    // Example: a 10-byte start and inflatedSize of 3 MiB + 10 leave 3 MiB, so three full 1 MiB
    // pieces are fed. A smaller remainder is fed as one shorter piece.
    for (qint64 left = inflatedSize - start.size(); left > 0; left -= zeros.size())
        deflater.add(zeros.left(int(qMin<qint64>(left, zeros.size()))), false);
    // An empty last piece with Z_FINISH flushes what deflate still holds and writes the gzip
    // trailer.
    deflater.add(QByteArray(), true);
    return deflater.out;
}

ScriptedAnswer labelled(ScriptedAnswer answer)
{
    return answer.withHeader("Content-Encoding", "gzip");
}

ScriptedAnswer gzipped(ScriptedAnswer answer)
{
    answer.body = of(answer.body);
    return labelled(answer);
}

} // namespace GzipBody
