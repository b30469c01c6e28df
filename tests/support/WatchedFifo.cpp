/*
 * Makes a FIFO in a temporary folder and, only if mkfifo succeeds, starts a thread that tries to
 * open it for writing every 10 ms, setting opened on success; the destructor stops and joins that
 * thread.
 */
#include "WatchedFifo.h"

#include <QFile>
#include <QUrl>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds PollInterval(10);

} // namespace

WatchedFifo::WatchedFifo()
    : fifoPath(folder.filePath(QStringLiteral("fifo")))
{
    if (folder.isValid() && ::mkfifo(QFile::encodeName(fifoPath).constData(), 0600) == 0)
        watcher = std::thread(&WatchedFifo::watch, this);
}

WatchedFifo::~WatchedFifo()
{
    stopping = true;
    if (watcher.joinable())
        watcher.join();
}

QString WatchedFifo::url() const
{
    return QUrl::fromLocalFile(fifoPath).toString();
}

void WatchedFifo::watch()
{
    const QByteArray name = QFile::encodeName(fifoPath);
    while (!stopping) {
        // O_NONBLOCK makes this fail at once while no reader holds the FIFO, instead of blocking,
        // so the loop keeps checking stopping.
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            opened = true;
            ::close(writer);
        }
        std::this_thread::sleep_for(PollInterval);
    }
}
