#include "ElidedText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QVector>

namespace {

// What would start a new line in a plain-text label, or jump to a tab stop.
bool isBreak(QChar character)
{
    switch (character.unicode()) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

QString onOneLine(QString text)
{
    for (QChar &character : text) {
        if (isBreak(character))
            character = u' ';
    }
    return text;
}

// A tooltip takes what looks like markup as markup: escaped, the text shows
// as written, every space kept, and it wraps where a line may break.
QString toolTipText(const QString &text)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The toolkit's rich text keeps noncharacters for marks of its own (U+FDD0
// and U+FDD1 open and close a frame), and escaping leaves them be: a text
// made of them drew a tooltip thousands of pixels tall, above the screen.
// They stand for nothing in a text, so the tooltip shows them as U+FFFD.
QString withoutNoncharacters(const QString &text)
{
    QVector<uint> characters = text.toUcs4();
    for (uint &character : characters) {
        if (QChar::isNonCharacter(character))
            character = QChar::ReplacementCharacter;
    }
    return QString::fromUcs4(characters.constData(), characters.size());
}

// A tooltip wraps only where a line may break: at spaces and between Chinese
// characters. A run with no such place that is wider than this many average
// characters may break anywhere.
constexpr int LongestUnbrokenRun = 20;
// Invisible, and a place where a line may break.
constexpr char16_t ZeroWidthSpace = 0x200b;

// The text cut at each boundary of the kind.
QStringList pieces(QTextBoundaryFinder::BoundaryType kind, const QString &text)
{
    QTextBoundaryFinder boundaries(kind, text);
    QStringList result;
    int start = 0;
    for (int end = boundaries.toNextBoundary(); end != -1; end = boundaries.toNextBoundary()) {
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

// The toolkit's tooltip wraps its text to a few hundred pixels, but only
// where a line may break: a long run without such a place, a long address
// say, would run off the screen.
QString wrappableAnywhere(const QString &text, const QFontMetrics &metrics)
{
    const int longest = LongestUnbrokenRun * metrics.averageCharWidth();
    QString result;
    for (const QString &run : pieces(QTextBoundaryFinder::Line, text)) {
        result += metrics.horizontalAdvance(run) > longest
            ? pieces(QTextBoundaryFinder::Grapheme, run).join(QChar(ZeroWidthSpace))
            : run;
    }
    return result;
}

} // namespace

ElidedText::ElidedText(QLabel *label)
    : QObject(label)
    , label(label)
    , fullText(label->text())
    , shownText(label->text())
{
    label->setTextFormat(Qt::PlainText);
    // An explicit minimum stands in for the text's width when the layout
    // works out the window's smallest size.
    label->setMinimumWidth(1);
    label->installEventFilter(this);
}

// The whole text first, so that the layout offers the label all the room it
// can without widening the window; then as much of it as fits that room.
void ElidedText::setText(const QString &text)
{
    fullText = onOneLine(text);
    shownText = fullText;
    label->setText(fullText);
    if (label->isVisible()) {
        if (QLayout *layout = label->window()->layout())
            layout->activate();
    }
    fit();
}

QString ElidedText::text() const
{
    return fullText;
}

bool ElidedText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == label) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
            fit();
            break;
        case QEvent::ToolTip:
            return showToolTip(static_cast<QHelpEvent *>(event)->globalPos());
        case QEvent::Leave:
            // The toolkit hides the tooltip a moment later; a text that
            // changes meanwhile must not bring it back for the full time.
            shownToolTip.clear();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Shown for no widget: the form's style sheets have no selector, so the
// label's would paint its tooltip too, red on a clear ground that shows as
// black. On its own, the tooltip takes the desktop's colours; it goes when
// the pointer leaves the label. Where a line may break depends on the
// tooltip's font, so it is worked out as the tooltip shows.
bool ElidedText::showToolTip(const QPoint &at)
{
    if (label->toolTip().isEmpty())
        return false;
    toolTipAt = at;
    const QFontMetrics metrics(QToolTip::font());
    shownToolTip = toolTipText(wrappableAnywhere(withoutNoncharacters(fullText), metrics));
    QToolTip::showText(at, shownToolTip);
    return true;
}

bool ElidedText::isToolTipShown() const
{
    return !shownToolTip.isEmpty() && QToolTip::isVisible() && QToolTip::text() == shownToolTip;
}

// A text that changes under the pointer, as a login's result does, takes the
// tooltip on the screen with it: the new whole text, or none once it fits.
void ElidedText::followOnScreen()
{
    if (!isToolTipShown())
        return;
    if (label->toolTip().isEmpty()) {
        QToolTip::hideText();
        shownToolTip.clear();
    } else {
        showToolTip(toolTipAt);
    }
}

// A label that is not shown has no room yet: it keeps the whole text until
// the layout has placed it.
void ElidedText::fit()
{
    if (label->text() != shownText)
        fullText = onOneLine(label->text()); // written past us, as clear() does
    shownText = label->isVisible()
        ? label->fontMetrics().elidedText(fullText, Qt::ElideRight, label->contentsRect().width())
        : fullText;
    if (label->text() != shownText)
        label->setText(shownText);
    // The whole of a cut text can still be read.
    const QString toolTip = shownText == fullText ? QString() : toolTipText(withoutNoncharacters(fullText));
    if (label->toolTip() != toolTip) {
        label->setToolTip(toolTip);
        followOnScreen();
    }
}
