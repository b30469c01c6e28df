#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// A FIFO that tells whether anything opened it for reading. A thread keeps
// trying to open it for writing without blocking, which succeeds only while
// a reader has it open; it then lets that reader go at once (the reader sees
// the end of the file), so that code that opens it is caught, never hung.
class WatchedFifo
{
public:
    WatchedFifo();
    ~WatchedFifo();

    bool isValid() const { return watcher.joinable(); }
    QString path() const { return fifoPath; }
    QString url() const; // file:///...
    bool wasOpened() const { return opened; }

private:
    void watch();

    QTemporaryDir folder;
    QString fifoPath;
    std::atomic<bool> opened{false};
    std::atomic<bool> stopping{false};
    std::thread watcher;
};
