#pragma once

#include <QByteArrayList>
#include <QString>

// The test keyring (scripts/with-keyring) locked, as on a desktop where the
// user dismisses the unlock prompt: while this lives, this process holds the
// prompter's bus name and answers none of its calls, so that every unlock the
// secret service tries fails at once instead of waiting for a dialog. New
// items go to the service's unlocked session collection meanwhile, so that a
// key made by mistake would be stored. The destructor unlocks the keyring with
// its password, names it the default collection again and gives the
// prompter's name back, for the tests after this one.
class LockedKeyring
{
public:
    enum class Items {
        Listed, // searches list the locked items, as after a lock in this session
        Hidden, // searches find none, as when the keyring was loaded while locked
    };

    explicit LockedKeyring(Items items);
    ~LockedKeyring();
    LockedKeyring(const LockedKeyring &) = delete;
    LockedKeyring &operator=(const LockedKeyring &) = delete;

    // Empty once the keyring is locked as asked; otherwise what went wrong.
    QString error() const { return failure; }

    // The secrets of all stored password-key items, in the service's order; a
    // locked item shows as "<locked>". Nothing here unlocks anything.
    static QByteArrayList storedKeys();

private:
    QString lock(Items items);

    QString failure;
    QString lockedCollection;
    bool ownsPrompterName = false;
    bool defaultMoved = false;
};
