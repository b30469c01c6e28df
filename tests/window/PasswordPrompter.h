#pragma once

#include <QByteArray>
#include <QString>

typedef struct _GDBusConnection GDBusConnection;
struct PromptAnswers;

// Stands in for the desktop's prompter (gcr-prompter) on a bus, as a user who
// answers every prompt of gnome-keyring at once: yes, with the given password
// typed in. gnome-keyring shows its dialogs through whoever holds the
// prompter's bus name, so a keyring can be made or unlocked by a test with
// no screen. The password crosses the bus as gcr's own prompter sends it,
// sealed under a key agreed with gnome-keyring for the prompt.
class PasswordPrompter
{
public:
    PasswordPrompter(const QString &busAddress, const QByteArray &password);
    ~PasswordPrompter();
    PasswordPrompter(const PasswordPrompter &) = delete;
    PasswordPrompter &operator=(const PasswordPrompter &) = delete;

    // Empty once the prompter holds its bus name; otherwise what went wrong.
    QString error() const { return failure; }
    // The prompts that gnome-keyring began so far, each a dialog on a desktop.
    int prompts() const;

private:
    QString failure;
    GDBusConnection *bus = nullptr;
    PromptAnswers *answers = nullptr; // freed by the bus once its filter is gone
    unsigned filter = 0;
};
