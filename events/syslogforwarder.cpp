/*
 * Installs a Qt message handler that copies messages of the hvi.events category to syslog and then
 * passes every message on to the handler it replaced, or to standard error when there was none.
 * The constructor does nothing when standard error is already the journal. The destructor undoes
 * the installation only when active shows it was done.
 */
#include "syslogforwarder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <syslog.h>

namespace hvi {

namespace {

std::atomic<QtMessageHandler> previousHandler{nullptr};
bool active = false;

void forward(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && qstrcmp(context.category, "hvi.events") == 0) {
        // Warnings, critical and fatal messages go out at LOG_WARNING, and every other type goes
        // out at LOG_INFO.
        const int priority = type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg ? LOG_WARNING
                                                                                                 : LOG_INFO;
        syslog(priority, "%s", text.toUtf8().constData());
    }
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

bool SyslogForwarder::stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = stream.split(':');
    if (parts.size() != 2)
        return false;
    struct stat st{};
    if (fstat(2, &st) != 0)
        return false;
    // JOURNAL_STREAM holds "device:inode". For example, "8:12345" matches only when descriptor 2
    // has device 8 and inode 12345.
    return parts[0].toULongLong() == quint64(st.st_dev) && parts[1].toULongLong() == quint64(st.st_ino);
}

SyslogForwarder::SyslogForwarder()
{
    if (stderrIsJournal())
        return;
    active = true;
    openlog("hvi-lab-monitor", LOG_PID, LOG_USER);
    previousHandler = qInstallMessageHandler(forward);
}

SyslogForwarder::~SyslogForwarder()
{
    if (!active)
        return;
    qInstallMessageHandler(previousHandler.load());
    closelog();
    active = false;
}

} // namespace hvi
