/*
 * Runs a Linux program and reports whether it ended with zero, leaving its output in the folder's
 * out and err files. On Linux a QProcess runs it directly. On Windows, Wine returns neither the
 * exit code nor the output, so a shell script started through Wine runs the program and writes the
 * exit code to a status file, and run() polls for that file. Paths cross between the two sides by
 * removing the Z: prefix that Wine puts in front of the Linux root.
 */
#include "hostprogram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#endif

namespace hvi::test {

namespace {

#ifdef Q_OS_WIN
// The Linux side of the machine, as Wine shows it.
const QString linuxRoot = QStringLiteral("Z:");

// Quotes text for sh by closing and reopening the quote around each embedded quote, so it's
// becomes 'it'\''s'.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
#else
// Empty on Linux, so a host path is the same as the local path.
const QString linuxRoot;
#endif

} // namespace

HostFolder::HostFolder() : m_dir(linuxRoot + QStringLiteral("/tmp/hvi-host-XXXXXX")) {}

QString HostFolder::hostPath(const QString &name) const
{
    // Turns backslashes into slashes and then drops the drive prefix, so Z:/tmp/hvi-host-ab12/out
    // becomes /tmp/hvi-host-ab12/out.
    return QDir::fromNativeSeparators(m_dir.filePath(name)).mid(linuxRoot.size());
}

bool HostFolder::exists(const QString &program)
{
    return QFileInfo(linuxRoot + program).isFile();
}

bool HostFolder::run(const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    const QString status = filePath(QStringLiteral("status"));
    // A status file left from an earlier run would end the wait at once.
    QFile::remove(status);
#ifdef Q_OS_WIN
    // A script that records the exit code last, started through Wine.
    QString line = shellQuoted(program);
    for (const QString &argument : arguments)
        line += QLatin1Char(' ') + shellQuoted(argument);
    const QString script = filePath(QStringLiteral("run.sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // The code is written to status.part and then renamed, so the poll never reads a half-written
    // status.
    file.write(QStringLiteral("%1 >%2 2>%3\necho $? >%4.part && mv %4.part %4\n")
                   .arg(line, shellQuoted(hostPath(QStringLiteral("out"))),
                        shellQuoted(hostPath(QStringLiteral("err"))), shellQuoted(hostPath(QStringLiteral("status"))))
                   .toUtf8());
    file.close();
    std::wstring command = (QStringLiteral("\"%1\" \"%2\"")
                                .arg(QDir::toNativeSeparators(linuxRoot + QStringLiteral("/bin/sh")),
                                     hostPath(QStringLiteral("run.sh"))))
                               .toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        *error = QStringLiteral("cannot start /bin/sh (error %1)").arg(GetLastError());
        return false;
    }
    // Both handles are closed straight away; whether the program has ended is learned only from
    // the status file.
    if (process.hThread)
        CloseHandle(process.hThread);
    if (process.hProcess)
        CloseHandle(process.hProcess);
    QDeadlineTimer deadline(timeoutMs);
    // qWait keeps the event loop running while the file is polled every 50 ms.
    while (!QFileInfo::exists(status) && !deadline.hasExpired())
        QTest::qWait(50);
    QFile result(status);
    if (!result.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 did not end in %2 ms").arg(program).arg(timeoutMs);
        return false;
    }
    const int code = QString::fromUtf8(result.readAll()).trimmed().toInt();
#else
    QProcess process;
    process.setStandardOutputFile(filePath(QStringLiteral("out")));
    process.setStandardErrorFile(filePath(QStringLiteral("err")));
    process.start(program, arguments);
    // A crash counts as not ending; the process is killed and reaped before the error is reported.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        *error = QStringLiteral("%1 did not end: %2").arg(program, process.errorString());
        return false;
    }
    const int code = process.exitCode();
#endif
    // A nonzero code is reported together with the err file's text, or with nothing if that file
    // cannot be opened.
    if (code != 0) {
        QFile err(filePath(QStringLiteral("err")));
        *error = QStringLiteral("%1 ended with %2: %3")
                     .arg(program)
                     .arg(code)
                     .arg(err.open(QIODevice::ReadOnly) ? QString::fromUtf8(err.readAll()) : QString());
        return false;
    }
    return true;
}

} // namespace hvi::test
