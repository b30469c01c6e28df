#include "ElidedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>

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
    fullText = text;
    shownText = text;
    label->setText(text);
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
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// A label that is not shown has no room yet: it keeps the whole text until
// the layout has placed it.
void ElidedText::fit()
{
    if (label->text() != shownText)
        fullText = label->text(); // written past us, as clear() does
    shownText = label->isVisible()
        ? label->fontMetrics().elidedText(fullText, Qt::ElideRight, label->contentsRect().width())
        : fullText;
    if (label->text() != shownText)
        label->setText(shownText);
}
