// Draws the program's nine images into a directory:
//
//   ostrel-draw-images <directory>
//
// The PNGs in resources/ are its output; run it again (with resources/ as the
// directory) after changing a drawing here, look at the images, commit them.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter &)>;

// Each image is drawn on a transparent square with antialiasing; drawings
// work in the image's own pixel coordinates unless they scale themselves.
bool writeImage(const QString &path, int size, const Drawing &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
    }
    QImageWriter writer(path, "png");
    writer.setQuality(0); // smallest file; PNG stays lossless
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// A diagonal cross whose strokes just fill 20 x 20 pixels in the middle of 48 x 48.
Drawing cross(const QColor &colour)
{
    return [colour](QPainter &p) {
        const qreal width = 4;
        const qreal inset = width / 2 / M_SQRT2; // the flat ends' corners reach the box
        const qreal low = 14 + inset, high = 34 - inset;
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(low, low), QPointF(high, high));
        p.drawLine(QPointF(high, low), QPointF(low, high));
    };
}

// A 24 x 4 bar across the middle of 48 x 48, on whole pixels so it stays sharp.
Drawing bar(const QColor &colour)
{
    return [colour](QPainter &p) { p.fillRect(QRect(12, 22, 24, 4), colour); };
}

// One curved arrow from the top-left corner towards the centre, in the
// emblem's 96-unit frame with its origin at the centre.
QPainterPath emblemArrowShaft(QPointF *tip, QPointF *direction)
{
    const QPointF start(-33, -33);
    const QPointF control(-12, -31);
    const QPointF end(-13, -13);
    QPainterPath shaft(start);
    shaft.quadTo(control, end);
    const QPointF tangent = end - control;
    const qreal length = std::hypot(tangent.x(), tangent.y());
    *direction = tangent / length;
    *tip = end + *direction * 8;
    return shaft;
}

QPolygonF arrowHead(const QPointF &tip, const QPointF &direction, qreal length, qreal halfWidth)
{
    const QPointF normal(-direction.y(), direction.x());
    const QPointF base = tip - direction * length;
    return QPolygonF({tip, base + normal * halfWidth, base - normal * halfWidth});
}

// The emblem: an orange disc in a dark grey soft-cornered frame, with four
// curved white arrows coming in from the corners towards the centre.
Drawing emblem(int size)
{
    return [size](QPainter &p) {
        p.scale(size / 96.0, size / 96.0);

        QLinearGradient frameFill(0, 0, 0, 96);
        frameFill.setColorAt(0, QColor(0x56, 0x58, 0x5c));
        frameFill.setColorAt(1, QColor(0x2a, 0x2b, 0x2e));
        p.setPen(Qt::NoPen);
        p.setBrush(frameFill);
        p.drawRoundedRect(QRectF(1, 1, 94, 94), 20, 20);

        QRadialGradient discFill(QPointF(40, 34), 48);
        discFill.setColorAt(0, QColor(0xff, 0xc0, 0x5a));
        discFill.setColorAt(0.55, QColor(0xf5, 0x8a, 0x1f));
        discFill.setColorAt(1, QColor(0xd2, 0x5e, 0x08));
        p.setBrush(discFill);
        p.drawEllipse(QPointF(48, 48), 37, 37);

        p.translate(48, 48);
        for (int corner = 0; corner < 4; ++corner) {
            QPointF tip, direction;
            const QPainterPath shaft = emblemArrowShaft(&tip, &direction);
            const QPolygonF head = arrowHead(tip, direction, 13, 8);

            // A soft dark edge keeps the white readable on the orange.
            QColor edge(0x40, 0x18, 0x00, 110);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(edge, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(shaft);
            p.setPen(QPen(edge, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(edge);
            p.drawPolygon(head);

            p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shaft);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPolygon(head);

            p.rotate(90);
        }
    };
}

const QRectF boxRect(2.5, 2.5, 27, 27);
constexpr qreal boxRadius = 6;

// A glossy blue soft-cornered square with a white tick, 32 x 32.
void drawFullBox(QPainter &p)
{
    QLinearGradient fill(0, boxRect.top(), 0, boxRect.bottom());
    fill.setColorAt(0, QColor(0x6c, 0xbd, 0xff));
    fill.setColorAt(1, QColor(0x14, 0x62, 0xd6));
    p.setPen(QPen(QColor(0x0c, 0x4a, 0xa6), 1));
    p.setBrush(fill);
    p.drawRoundedRect(boxRect, boxRadius, boxRadius);

    // Gloss on the upper half.
    QPainterPath upper;
    upper.addRoundedRect(boxRect.adjusted(1.5, 1.5, -1.5, -boxRect.height() / 2), boxRadius - 1.5, boxRadius - 1.5);
    QLinearGradient gloss(0, boxRect.top(), 0, boxRect.center().y());
    gloss.setColorAt(0, QColor(255, 255, 255, 150));
    gloss.setColorAt(1, QColor(255, 255, 255, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawPath(upper);

    QPainterPath tick(QPointF(8.5, 16.5));
    tick.lineTo(13.5, 21.5);
    tick.lineTo(23.5, 10.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

// A light grey soft-cornered square, empty, 32 x 32.
void drawEmptyBox(QPainter &p)
{
    QLinearGradient fill(0, boxRect.top(), 0, boxRect.bottom());
    fill.setColorAt(0, QColor(0xfb, 0xfb, 0xfb));
    fill.setColorAt(1, QColor(0xd9, 0xd9, 0xd9));
    p.setPen(QPen(QColor(0x94, 0x94, 0x94), 1));
    p.setBrush(fill);
    p.drawRoundedRect(boxRect, boxRadius, boxRadius);
}

// Two black arrows chasing each other around a circle, 72 x 72.
void drawRefresh(QPainter &p)
{
    const QPointF centre(36, 36);
    const qreal radius = 22;
    const qreal arcSpan = 128;
    const qreal headLength = 14;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    for (qreal startAngle : {40.0, 220.0}) {
        p.setPen(QPen(Qt::black, 6.5, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(circle, qRound(startAngle * 16), qRound(arcSpan * 16));

        // The head sits at the arc's end and points on round the circle
        // (counter-clockwise on screen), its tip back on the circle.
        const qreal end = qDegreesToRadians(startAngle + arcSpan);
        const qreal tipAngle = end + headLength / radius;
        const QPointF base = centre + QPointF(std::cos(end), -std::sin(end)) * radius;
        const QPointF tip = centre + QPointF(std::cos(tipAngle), -std::sin(tipAngle)) * radius;
        const QPointF chord = tip - base;
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(arrowHead(tip, chord / std::hypot(chord.x(), chord.y()), headLength, 10));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    const struct {
        const char *name;
        int size;
        Drawing draw;
    } images[] = {
        {"close.png", 48, cross(Qt::black)},
        {"close_hover.png", 48, cross(Qt::white)},
        {"min.png", 48, bar(Qt::black)},
        {"min_hover.png", 48, bar(Qt::white)},
        {"logo.png", 96, emblem(96)},
        {"icon.png", 64, emblem(64)},
        {"checkbox_full.png", 32, drawFullBox},
        {"checkbox_empty.png", 32, drawEmptyBox},
        {"refesh.png", 72, drawRefresh},
    };

    bool ok = true;
    for (const auto &image : images)
        ok = writeImage(out.filePath(QString::fromLatin1(image.name)), image.size, image.draw) && ok;
    return ok ? 0 : 1;
}
