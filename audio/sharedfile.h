#pragma once
// The platform's half of the remembered level (levelmemory.h): a small file
// that the desks of every user of the machine read and write under a lock,
// and whether a desk that wrote into it still runs.

#include <QByteArray>
#include <QString>

namespace hvi {

class SharedFile
{
public:
    // Opens path, creating it readable and writable by every user; a path
    // that names a link or anything but a plain file is not opened.
    explicit SharedFile(const QString &path);
    // Unlocks and closes it.
    ~SharedFile();
    SharedFile(const SharedFile &) = delete;
    SharedFile &operator=(const SharedFile &) = delete;

    [[nodiscard]] bool isOpen() const;
    // Takes the file's lock, waiting at most timeoutMs; the lock is the
    // file's own, so it goes with a process that ends.
    [[nodiscard]] bool lock(int timeoutMs);
    [[nodiscard]] QByteArray read();
    // Replaces what it holds and syncs it to the disk.
    [[nodiscard]] bool write(const QByteArray &content);

private:
    qintptr m_handle = -1;
    bool m_locked = false;
};

// Makes path a folder every user may write into (as the temporary folder
// is: each may remove only his own files); true when it is one.
[[nodiscard]] bool makeSharedFolder(const QString &path);

[[nodiscard]] qint64 currentProcessId();
// What tells this process from a later one with the same id (its start
// time); empty when it cannot be read.
[[nodiscard]] QString processStartToken(qint64 pid);
// Whether process pid still runs and is the one whose start token was
// taken (an empty token: whichever has that id). A process that cannot be
// looked at (another user's, on a system that hides them) counts as
// running.
[[nodiscard]] bool processRunning(qint64 pid, const QString &startToken);

} // namespace hvi
