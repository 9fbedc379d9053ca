#pragma once
// Runs a Linux program of the test machine (python3, pdftoppm) on files the
// test wrote, from the Linux build and from the Windows build under Wine:
// Wine starts Linux programs too, but hands back neither their exit code
// nor their output, so the program's output goes to files and a status file
// says when it ended. The files live in a folder both sides see.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hvi::test {

class HostFolder
{
public:
    HostFolder();

    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    // A file of the folder as this process opens it.
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // The same file as the Linux program sees it.
    [[nodiscard]] QString hostPath(const QString &name) const;

    // Runs program (a Linux path such as /usr/bin/python3) with arguments
    // and waits for it; true when it ended with 0. Its standard output and
    // error go to the folder's "out" and "err"; *error says what failed.
    bool run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs = 120000);

    // Whether the Linux program exists.
    [[nodiscard]] static bool exists(const QString &program);

private:
    QTemporaryDir m_dir;
};

} // namespace hvi::test
