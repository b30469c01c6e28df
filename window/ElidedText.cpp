#include "ElidedText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QTextDocument>
#include <QToolTip>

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
            QToolTip::hideText();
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
// the pointer leaves the label.
bool ElidedText::showToolTip(const QPoint &at)
{
    if (label->toolTip().isEmpty())
        return false;
    QToolTip::showText(at, label->toolTip());
    return true;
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
    // The whole of a cut text can still be read. A tooltip takes what looks
    // like markup as markup: escaped, the text shows as written.
    const QString toolTip = shownText == fullText ? QString() : Qt::convertFromPlainText(fullText);
    if (label->toolTip() != toolTip)
        label->setToolTip(toolTip);
}
