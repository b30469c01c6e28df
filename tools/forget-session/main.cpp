// Forgets the portal session that the client's settings store remembers
// ("logstate", "hascookie", the cookie and the two addresses), as the demo
// does before it starts its client: its simulated portal starts afresh and
// knows no session, and a client that still believes it is logged in would
// read the next login's answer as a logout's. The account, the remembered
// password and the options stay.
//
// The store is the one that the client would use in this environment. A
// running client keeps its store to itself: the single-instance guard is
// asked first, as a start of the client asks it, and held while the store is
// written, so that no client starts meanwhile.

#include "ProgramNames.h"
#include "QSingleApplication.h"
#include "SettingsKeys.h"

#include <QSettings>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Nothing is shown: no screen is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QSingleApplication guard(argc, argv);
    if (!guard.isFirstInstance()) {
        std::fputs("forget-session: Ostrel already runs for this user; the stored session is left as it is\n", stderr);
        return 0;
    }

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(ProgramNames::organisation),
                       QString::fromLatin1(ProgramNames::application));
    namespace Keys = PortalSettingsKeys;
    // A store that holds none of them is not written, nor made.
    for (const char *key : {Keys::logstate, Keys::hascookie, Keys::cookie, Keys::userIntranetAddress,
                            Keys::braAddress}) {
        if (settings.contains(QLatin1String(key)))
            settings.remove(QLatin1String(key));
    }
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        std::fprintf(stderr, "forget-session: could not write %s\n", qPrintable(settings.fileName()));
        return 1;
    }
    return 0;
}
