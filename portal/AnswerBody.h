#pragma once

#include <QByteArray>

#include <memory>

struct z_stream_s;

// The text of one answer as it comes off the wire, inflated where the answer
// says it is compressed, and never more than MaxBytes: a portal's pages and
// answers are a few KiB, while a few hundred KiB of gzip can inflate to
// gigabytes. The toolkit would inflate without limit; a request that names
// the encodings it accepts itself gets them as sent, to be inflated here.
class AnswerBody
{
public:
    static constexpr int MaxBytes = 256 * 1024;
    // What a request accepts, as the toolkit would ask for it.
    static constexpr char AcceptedEncodings[] = "gzip, deflate";
    // A compressed answer is inflated this much at a time, so that no step
    // holds more than the bound and this piece.
    static constexpr int InflatedPieceBytes = 16 * 1024;

    enum class Fault { None, TooLarge, Undecodable };

    // `contentEncoding` as the answer names it; "gzip" and "deflate" are
    // inflated, anything else is taken as it comes.
    explicit AnswerBody(const QByteArray &contentEncoding);
    ~AnswerBody();
    AnswerBody(const AnswerBody &) = delete;
    AnswerBody &operator=(const AnswerBody &) = delete;

    // Takes the next bytes of the answer. After a fault nothing more is taken.
    void append(const QByteArray &bytes);
    // The answer has ended: a compressed stream that has not ended with it
    // was cut short, and what it gave is not the answer.
    void finish();

    Fault fault() const { return found; }
    const QByteArray &text() const { return kept; }

private:
    void inflate(const QByteArray &bytes);
    void keep(const char *data, int size);

    std::unique_ptr<z_stream_s> stream; // for a compressed answer only
    bool streamStarted = false;
    bool streamEnded = false;
    QByteArray kept;
    Fault found = Fault::None;
};
