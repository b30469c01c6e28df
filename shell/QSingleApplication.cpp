#include "QSingleApplication.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

constexpr char ServerName[] = "Ostrel";
constexpr int ConnectTimeoutMs = 500;

// Per user, so that another user's instance stops nobody.
QString instanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("Ostrel.lock"));
}

} // namespace

QSingleApplication::QSingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromLatin1(ServerName), QIODevice::ReadWrite);
    // Two starts at the same moment can both find no server; the lock lets
    // exactly one of them go on.
    anotherInstance = socket.waitForConnected(ConnectTimeoutMs) || !takeInstanceLock();
    if (anotherInstance) {
        quit();
        return;
    }
    listen();
}

QSingleApplication::~QSingleApplication() = default;

bool QSingleApplication::isFirstInstance() const
{
    return !anotherInstance;
}

bool QSingleApplication::takeInstanceLock()
{
    // A lock left by a killed instance is taken over: its process is gone.
    instanceLock = std::make_unique<QLockFile>(instanceLockPath());
    return instanceLock->tryLock(0);
}

void QSingleApplication::listen()
{
    server = new QLocalServer(this);
    // Only this user's later starts may reach the server.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, no other instance of ours runs: a name that is still
    // there was left behind by one that was killed.
    QLocalServer::removeServer(QString::fromLatin1(ServerName));
    server->listen(QString::fromLatin1(ServerName));
    // Later starts only need to connect; drop them so that the queue of
    // waiting connections never fills and the guard holds after any number.
    connect(server, &QLocalServer::newConnection, server, [this] {
        while (QLocalSocket *later = server->nextPendingConnection()) {
            later->abort();
            later->deleteLater();
        }
    });
}
