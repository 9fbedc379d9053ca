#include "processmark.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace hvi {

namespace {

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

// The process's start time in clock ticks after boot (field 22 of
// /proc/PID/stat); empty where there is no /proc.
QString startTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The command's name, in parentheses, may hold blanks and parentheses.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields from the third on: the start time is the 22nd.
    constexpr int startField = 22 - 3;
    return fields.size() > startField ? QString::fromLatin1(fields.at(startField)) : QString();
}

} // namespace

ProcessMark thisProcess()
{
    const qint64 pid = ::getpid();
    return {pid, QSysInfo::machineHostName(), bootId(), startTicks(pid)};
}

bool processRunning(const ProcessMark &mark)
{
    if (mark.host != QSysInfo::machineHostName())
        return true;
    const QString boot = bootId();
    if (!mark.boot.isEmpty() && !boot.isEmpty() && mark.boot != boot)
        return false;
    if (mark.pid <= 0)
        return false;
    if (::kill(pid_t(mark.pid), 0) != 0 && errno == ESRCH)
        return false;
    // Its number may belong to a later process now.
    const QString started = startTicks(mark.pid);
    return mark.started.isEmpty() || started.isEmpty() || started == mark.started;
}

} // namespace hvi
