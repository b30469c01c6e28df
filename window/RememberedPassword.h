#pragma once

#include <QString>

#include <optional>

class QSettings;

// The password that the login window remembers, kept in the settings store
// only in its protected form (DataProtection). Protecting and opening can
// fail while no secret service answers or the keyring stays locked; then a
// password remembered earlier must wait for the service, not be lost: what
// cannot be protected never takes its place, and neither does the empty
// field that it left because it could not be opened.
class RememberedPassword
{
public:
    explicit RememberedPassword(QSettings *settings);

    // The stored password, empty when there is none; no value when it
    // cannot be opened now (no secret service, a locked keyring, damaged
    // bytes, a value sealed for another user).
    std::optional<QString> read();
    // Stores the password as the field holds it; an empty field leaves a
    // stored password that could not be opened in place. False when the
    // password could not be protected, and so is not remembered: the stored
    // one stays.
    bool remember(const QString &password);
    // An earlier version's plain password takes its protected form, or an
    // empty one when it cannot be protected: the plain text never stays.
    // False when the password was there and could not be kept.
    bool replacePlainPassword();

private:
    QSettings *settings;
    // A stored password could not be opened: the field is empty for that
    // reason alone, not because the user emptied it.
    bool unopened = false;
};
