#pragma once
// One desk per user session. Two desks of one operator would each raise and
// put back the loudspeakers' level, the second putting back the first's
// full volume, and both would write the same history; so a second start
// finds the first, asks it to bring its window forward, and ends.
//
// The desk holds a lock file in the session's runtime folder (QLockFile: a
// desk that crashed leaves a lock that the next start finds stale). A second
// start leaves a request file beside it and wakes the desk (on Linux through
// a named pipe the desk reads, on Windows by the folder's change, which the
// desk watches for with QFileSystemWatcher); the desk answers by showing its
// window, and removes the file: the program needs no network library for it.
// The command line's own options (--check, --history, --help, --version) run
// before and take no lock.

#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QLockFile;
class QSocketNotifier;

namespace hvi {

class SingleDesk : public QObject
{
    Q_OBJECT
public:
    // In the session's runtime folder: $XDG_RUNTIME_DIR on Linux; on
    // Windows the local application data, per session.
    explicit SingleDesk(QObject *parent = nullptr);
    // In folder (tests).
    explicit SingleDesk(const QString &folder, QObject *parent = nullptr);
    ~SingleDesk() override;

    [[nodiscard]] static QString sessionFolder();
    [[nodiscard]] QString folder() const { return m_folder; }

    // True when this is the session's only desk: it holds the lock from
    // now on, until it is destroyed. False when another desk holds it.
    [[nodiscard]] bool claim();
    // The process that holds the lock (0 when unknown).
    [[nodiscard]] qint64 holder() const;

    // For a second start: asks the desk that holds the lock to bring its
    // window forward; true when it took the request within timeoutMs.
    [[nodiscard]] bool askToShow(int timeoutMs);
    // For the desk: from now on, each request of a second start emits
    // showRequested().
    void serve();

Q_SIGNALS:
    void showRequested();

private:
    void watchFolder();
    void takeRequest();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QFileSystemWatcher *m_watcher = nullptr;
    // The named pipe that wakes the desk (not on Windows).
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
};

} // namespace hvi
