#pragma once

#include <QApplication>
#include <QLockFile>

#include <memory>

class QLocalServer;

// The application object, which finds out while it is constructed whether
// the program already runs for this user. The first instance listens on a
// socket "Ostrel" beside its lock, in a folder of this user's; a later start
// connects to it and ends.
class QSingleApplication : public QApplication
{
public:
    QSingleApplication(int &argc, char **argv);
    ~QSingleApplication() override;

    bool isFirstInstance() const;

private:
    bool isLockHeldElsewhere(const QString &folder);
    void listen(const QString &serverName);

    QLocalServer *server = nullptr;
    bool anotherInstance = false;
    std::unique_ptr<QLockFile> instanceLock;
};
