#pragma once

#include <QByteArrayList>
#include <QString>

// Keyrings of the test keyring service (scripts/with-keyring) locked, as on a
// desktop where the user is asked to unlock them. The default keyring, where
// the key lives, stays the default collection; "Old keyring" is a second one
// made for the test that holds no key. While this lives, this process holds
// the prompter's bus name: it counts the unlock prompts the secret service
// tries to show and answers each at once, so that no unlock waits for a
// dialog. The destructor unlocks the keyrings with their password, removes
// the one it made and gives the prompter's name back, for the tests after
// this one.
class LockedKeyring
{
public:
    enum class Items {
        Listed, // searches list the locked items, as after a lock in this session
        Hidden, // searches find none, as when the keyring was loaded while locked
    };
    enum class Keyrings {
        Default, // the default keyring only
        Old,     // only "Old keyring"; the default stays open
        Both,
    };
    enum class Answer {
        Dismiss,       // every prompt fails, as when the user dismisses it
        UnlockDefault, // the user unlocks the default keyring, whatever the prompt asks for
    };

    explicit LockedKeyring(Items items, Keyrings locked = Keyrings::Default, Answer answer = Answer::Dismiss);
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring &) = delete;
    LockedKeyring &operator=(const LockedKeyring &) = delete;

    // Empty once the keyrings are locked as asked; otherwise what went wrong.
    QString error() const { return failure; }

    // The unlock prompts the secret service tried to show so far.
    int prompts() const;

    // The secrets of all stored password-key items, in the service's order; a
    // locked item shows as "<locked>". Nothing here unlocks anything.
    static QByteArrayList storedKeys();
    // Deletes every stored password-key item; empty, or what went wrong.
    static QString removeStoredKeys();

private:
    QString lock(Items items, Keyrings locked, Answer answer);
    QString makeOldKeyring();

    QString failure;
    QString defaultCollection;
    QString oldCollection;
    QString oldKeyringFile;
    bool defaultLocked = false;
    bool ownsPrompterName = false;
    unsigned filter = 0;
};
