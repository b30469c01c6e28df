#include "QSingleApplication.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char ServerName[] = "Ostrel";
constexpr char LockFileName[] = "Ostrel.lock";
constexpr int ConnectTimeoutMs = 500;
// A start that has just made the lock file writes who holds it a moment later.
constexpr int LockHolderWriteMs = 500;
constexpr unsigned long LockRetryMs = 10;

// A real folder (no link), this user's, that only this user can enter.
bool isPrivateFolder(const QString &path)
{
    struct stat info;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// The guard, lock and server, belongs to this user alone: in the session's
// runtime folder, or, without a usable one, in a folder of our own inside
// the temporary folder, which other users share. Empty when neither can be
// had.
QString instanceLockFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    const QString own = QDir::temp().filePath(QStringLiteral("Ostrel-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(own).constData(), 0700); // or it is there already
    return isPrivateFolder(own) ? own : QString();
}

// The server sits beside the lock, where only this user can listen: a bare
// name would be placed in the temporary folder, in which any user could
// listen first and stop every start. Without a private folder, the bare name
// is all there is.
QString serverPath(const QString &folder)
{
    const QString name = QString::fromLatin1(ServerName);
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

} // namespace

QSingleApplication::QSingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    const QString folder = instanceLockFolder();
    const QString serverName = serverPath(folder);
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::ReadWrite);
    // Two starts at the same moment can both find no server; the lock lets
    // exactly one of them go on.
    anotherInstance = socket.waitForConnected(ConnectTimeoutMs) || isLockHeldElsewhere(folder);
    if (anotherInstance) {
        quit();
        return;
    }
    listen(serverName);
}

QSingleApplication::~QSingleApplication() = default;

bool QSingleApplication::isFirstInstance() const
{
    return !anotherInstance;
}

// Only a lock that a live instance holds stops this start. A lock file that
// cannot be used (a folder in its place, no folder to make it in) leaves it
// to go on as the first instance, guarded by the server alone.
bool QSingleApplication::isLockHeldElsewhere(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    // A lock left by a killed instance is taken over: its process is gone.
    instanceLock = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(LockFileName)));
    const QDeadlineTimer holderWriteTime(LockHolderWriteMs);
    while (!instanceLock->tryLock(0)) {
        if (instanceLock->error() != QLockFile::LockFailedError)
            return false;
        qint64 pid = 0;
        QString hostName;
        QString appName;
        if (instanceLock->getLockInfo(&pid, &hostName, &appName))
            return true;
        if (holderWriteTime.hasExpired())
            return false;
        QThread::msleep(LockRetryMs);
    }
    return false;
}

void QSingleApplication::listen(const QString &serverName)
{
    server = new QLocalServer(this);
    // Only this user's later starts may reach the server.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // No server answered and no live instance holds the lock: a name that is
    // still there was left behind by one that was killed.
    QLocalServer::removeServer(serverName);
    server->listen(serverName);
    // Later starts only need to connect; drop them so that the queue of
    // waiting connections never fills and the guard holds after any number.
    connect(server, &QLocalServer::newConnection, server, [this] {
        while (QLocalSocket *later = server->nextPendingConnection()) {
            later->abort();
            later->deleteLater();
        }
    });
}
