// The monitor as start-up runs it, for the quit tests: it ticks the
// connection-pool monitor every second (with a limit of 0 when its first
// argument is "alarm", so that every tick sounds the alarm) and quits the way
// a line on its standard input names: "close" closes the window, "tray"
// chooses the tray's "退出", "queued-close" closes the window right after a
// tick was queued. Signals are the test's to send. With HVI_PROBE_SOUND_TIMES
// set it prints "sound MS" as each sound starts, MS on the monotonic clock
// that the log's %{time boot} counts in.

#include "UnMain.h"
#include "alsaplayer.h"
#include "application.h"
#include "labdesk.h"
#include "labelededit.h"

#include <QAction>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace hvi;

namespace {

// The real player, saying when each sound starts.
class AnnouncingPlayer : public SoundPlayer
{
public:
    bool play(const QString &path) override
    {
        QElapsedTimer now;
        now.start();
        std::printf("sound %lld\n", static_cast<long long>(now.msecsSinceReference()));
        std::fflush(stdout);
        return m_real.play(path);
    }
    void stop() override { m_real.stop(); }
    int deviceLatencyMs() const override { return m_real.deviceLatencyMs(); }

private:
    AlsaSoundPlayer m_real;
};

} // namespace

int main(int argc, char **argv)
{
    // Never destroyed, as the real player: a sound given up on may still
    // play in it at exit.
    if (qEnvironmentVariableIsSet("HVI_PROBE_SOUND_TIMES"))
        setSoundPlayer(new AnnouncingPlayer);
    const bool alarm = argc > 1 && std::strcmp(argv[1], "alarm") == 0;
    ApplicationOptions options;
    options.tray = LabDesk::Tray::Always;
    options.afterShow = [alarm] {
        TfrmMain &w = *frmMain;
        w.ledtLJCSX->setText(QStringLiteral("1"));
        w.ledtLJCSXChange();
        if (alarm)
            w.ledtJCPT->setText(QStringLiteral("0"));
        w.CheckBox2->click();
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &w);
        QObject::connect(input, &QSocketNotifier::activated, &w, [input] {
            char line[64];
            const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
            if (got <= 0) {
                input->setEnabled(false);
                return;
            }
            const QByteArray command(line, int(got));
            std::printf("quitting: %s", command.constData());
            std::fflush(stdout);
            if (command.startsWith("close")) {
                frmMain->close();
            } else if (command.startsWith("queued-close")) {
                // The switch goes off first, so that the queued tick is the
                // only one.
                frmMain->CheckBox2->click();
                QMetaObject::invokeMethod(frmMain, &TfrmMain::TimerLJCTimer, Qt::QueuedConnection);
                frmMain->close();
            } else if (command.startsWith("tray")) {
                LabDesk *desk = frmMain->findChild<LabDesk *>();
                QAction *quit = desk && desk->tray()
                                    ? desk->tray()->contextMenu()->findChild<QAction *>(QStringLiteral("actQuit"))
                                    : nullptr;
                if (quit)
                    quit->trigger();
                else
                    std::printf("no tray\n");
            }
        });
        std::printf("ready\n");
        std::fflush(stdout);
    };
    return leaveProcess(runApplication(argc, argv, options));
}
