// libhvi-firstpaint.so: preloaded (LD_PRELOAD) into a Qt program by
// startup.sh, it ends the program's event loop right after the first paint
// of a window, so that "start, show, paint, exit" can be timed from outside
// with /usr/bin/time, for the monitor and the bare window alike, without a
// line of either program knowing. When HVI_FIRSTPAINT_MAPS names a file, the
// shared libraries mapped at that moment are written to it, one per line.
//
// It needs only Qt Core: the paint is seen as an event, and the quit is
// queued so that the whole first repaint (every widget, then the flush to
// the screen) is done before the loop ends.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

void writeMappedLibraries(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QSet<QByteArray> seen;
    QList<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray file = line.mid(slash).trimmed();
        if (file.contains(".so") && !seen.contains(file)) {
            seen.insert(file);
            libraries.append(file);
        }
    }
    std::sort(libraries.begin(), libraries.end());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(libraries.join('\n') + '\n');
}

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                const QString maps = qEnvironmentVariable("HVI_FIRSTPAINT_MAPS");
                if (!maps.isEmpty())
                    writeMappedLibraries(maps);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void install()
{
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
