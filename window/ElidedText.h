#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QEvent;
class QLabel;

// Shows a label's text as far as the room that the layout gives the label
// allows, cut with "…" where it doesn't fit. The text itself claims no room,
// so that no text, however long, widens the window; a text that fits shows
// in full as before. The label shows plain text on one line: a break in the
// text shows as a space, so that no text makes the window taller either. A
// cut text shows whole in the label's tooltip, wrapped to fit the screen; a
// tooltip on the screen follows the text when it changes.
class ElidedText : public QObject
{
    Q_OBJECT

public:
    // Becomes the label's child and follows its size from then on.
    explicit ElidedText(QLabel *label);

    void setText(const QString &text);
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    bool showToolTip(const QPoint &at);
    bool isToolTipShown() const;
    void followOnScreen();

    QLabel *label;
    QString fullText;
    QString shownText;
    // The tooltip last shown for the label, and where.
    QString shownToolTip;
    QPoint toolTipAt;
};
