#pragma once

#include "PasswordPrompter.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A secret service as a new user's session has it: gnome-keyring on a bus of
// its own, with no keyring at all yet, so no "default" alias. Asked to store
// into the default keyring, it first makes one, asking the user for its
// password; the user here types one at once (PasswordPrompter). Programs
// reach this service through environment(); the test's own keyring
// (scripts/with-keyring) is never touched.
class NewUserKeyring
{
public:
    NewUserKeyring();
    ~NewUserKeyring();
    NewUserKeyring(const NewUserKeyring &) = delete;
    NewUserKeyring &operator=(const NewUserKeyring &) = delete;

    // Empty once the service answers on its bus; otherwise what went wrong.
    QString error() const { return failure; }
    // This process's environment, with this service's bus in place of the
    // session's.
    QProcessEnvironment environment() const;
    // The prompts the service showed the user so far.
    int prompts() const { return prompter ? prompter->prompts() : 0; }

    // The path of the collection that the "default" alias names, "/" for
    // none; empty when the service does not answer.
    QString defaultCollection() const;
    // The paths of the stored password-key items.
    QStringList keyItems() const;

private:
    QString start();
    QString busAddress;
    QTemporaryDir home;
    QProcess bus;
    QProcess keyring;
    std::unique_ptr<PasswordPrompter> prompter;
    QString failure;
};
