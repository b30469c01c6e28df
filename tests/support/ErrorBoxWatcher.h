#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

// Closes every message box that the code under test opens, as a user pressing
// OK would, and records what it showed.
class ErrorBoxWatcher : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        Qt::TextFormat textFormat = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool hasParent = false;
    };

    explicit ErrorBoxWatcher(QObject *parent = nullptr);

    const QList<Box> &boxes() const { return seen; }
    QStringList texts() const;

private:
    void closeOpenBoxes();

    QTimer poll;
    QList<Box> seen;
};
