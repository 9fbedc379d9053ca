// The monitor as start-up runs it, on Windows, for the quit tests under Wine
// (tests/app/quit-ends.sh): it ticks the connection-pool monitor every second
// with a limit of 0, so that every tick sounds the alarm, and 2.5 s after
// the window shows (in the middle of an alarm) quits the way its argument
// names:
//   close    the window is closed;
//   tray     the tray's "退出" is chosen;
//   ctrl-c   nothing itself: the test types Ctrl+C into the terminal (the
//            console) it runs in;
//   logoff   the session ends: WM_QUERYENDSESSION, then WM_ENDSESSION, sent
//            to the window (Qt's windows platform, so with -platform windows);
//   close-metrics  as close, serving /metrics on the port HVI_METRICS_PORT
//            names (the metrics plug-in beside the probe), said as
//            "metrics port N" once the window shows.
// It prints "quitting" when it does, and the loudspeakers' level before the
// first alarm and after the program's way out.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "application.h"
#include "labdatabase.h"
#include "funVolume.h"
#include "mixer.h"
#include "winmmmixer.h"
#include "labdesk.h"
#include "labelededit.h"
#include "connectionsettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace hvi;

namespace {
void say(const char *format, int value = 0)
{
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

// The level the probe's alarms raise and put back: winmm's, which Wine keeps
// and lets any process set and read. Wine refuses to set the loudspeakers
// through Core Audio, the platform's mixer, so these quit paths are shown on
// winmm's level; that the Core Audio mixer puts its level back is shown with
// a stand-in (tests/audio/tst_coreaudiomixer.cpp).
WinmmMixer &levelMixer()
{
    static WinmmMixer winmm;
    return winmm;
}

// The loudspeakers' level, read (or first set) straight through the mixer,
// on this thread: also after the program's way out, when the alarm's own
// calls no longer run.
int speakersLevel(std::optional<quint16> set = std::nullopt)
{
    Mixer &m = levelMixer();
    if (m.deviceCount() < 1)
        return -1;
    const std::unique_ptr<MixerDevice> device = m.open(0);
    if (!device)
        return -1;
    const std::optional<MixerLineId> line = device->line(MixerLineKind::Speakers);
    const std::optional<MixerControlId> control = line ? device->volumeControl(*line) : std::nullopt;
    if (!control)
        return -1;
    if (set)
        (void)device->setVolume(*control, *set);
    const std::optional<quint16> level = device->volume(*control);
    return level ? int(*level) : -1;
}
// The winmm mixer, with every level it is set to said on standard
// output: a session's end leaves no moment to read the level afterwards, so
// the last level set is the one the program leaves.
class SayingDevice : public MixerDevice
{
public:
    explicit SayingDevice(std::unique_ptr<MixerDevice> real) : m_real(std::move(real)) {}
    std::optional<MixerLineId> line(MixerLineKind kind) override { return m_real->line(kind); }
    std::optional<MixerControlId> volumeControl(MixerLineId line) override { return m_real->volumeControl(line); }
    std::optional<quint16> volume(MixerControlId control) override { return m_real->volume(control); }
    bool setVolume(MixerControlId control, quint16 level) override
    {
        const bool ok = m_real->setVolume(control, level);
        say(ok ? "level set %d" : "level not set %d", level);
        return ok;
    }
    std::optional<bool> playbackSwitch(MixerLineId line) override { return m_real->playbackSwitch(line); }
    bool setPlaybackSwitch(MixerLineId line, bool on) override { return m_real->setPlaybackSwitch(line, on); }

private:
    std::unique_ptr<MixerDevice> m_real;
};

class SayingMixer : public Mixer
{
public:
    explicit SayingMixer(Mixer &real) : m_real(real) {}
    int deviceCount() override { return m_real.deviceCount(); }
    std::unique_ptr<MixerDevice> open(int index) override
    {
        std::unique_ptr<MixerDevice> device = m_real.open(index);
        return device ? std::make_unique<SayingDevice>(std::move(device)) : nullptr;
    }

private:
    Mixer &m_real;
};
} // namespace

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "close";
    // "level": only the level as it is now (a session's end leaves no
    // moment to read it in the program that ends).
    if (std::strcmp(mode, "level") == 0) {
        say("level now %d", speakersLevel());
        return 0;
    }
    // A third, so that the alarm's full level shows if it is left.
    say("level before %d", speakersLevel(quint16(21845)));
    static SayingMixer saying(levelMixer());
    setMixer(&saying);
    const bool metrics = std::strcmp(mode, "close-metrics") == 0;
    const QString ini = QDir::temp().filePath(QStringLiteral("hvi-winquit-probe-%1.ini").arg(GetCurrentProcessId()));
    if (metrics) {
        // Start-up reads the port from the settings file.
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly)
            || f.write("[Database]\nDriver=QSQLITE\nDatabase="
                       + QDir::temp().filePath(QStringLiteral("no-such-folder/lab.db")).toUtf8()
                       + "\n[Metrics]\nMetricsPort=" + qgetenv("HVI_METRICS_PORT") + "\n")
                   < 0) {
            say("cannot write the probe's settings file");
            return 1;
        }
        setConnectionSettingsPath(ini);
    }
    ApplicationOptions options;
    options.tray = LabDesk::Tray::Always;
    std::unique_ptr<test::LabDatabase> lab;
    options.afterShow = [mode, &lab] {
        // A laboratory of the probe's own, so that every tick reads a count.
        lab = std::make_unique<test::LabDatabase>();
        lab->setProcesses(180);
        mydm->SQLConn->configure(lab->settings());
        TfrmMain &w = *frmMain;
        w.ledtLJCSX->setText(QStringLiteral("1"));
        w.ledtLJCSXChange();
        w.ledtJCPT->setText(QStringLiteral("0"));
        w.CheckBox2->click();
        if (LabDesk *desk = w.findChild<LabDesk *>(); desk && desk->metricsPort() != 0)
            say("metrics port %d", int(desk->metricsPort()));
        // After the program's own handler of the session's end.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &w, [] { say("aboutToQuit handled"); });
        QTimer::singleShot(2500, &w, [mode] {
            say("quitting");
            if (std::strcmp(mode, "close") == 0 || std::strcmp(mode, "close-metrics") == 0) {
                frmMain->close();
            } else if (std::strcmp(mode, "tray") == 0) {
                LabDesk *desk = frmMain->findChild<LabDesk *>();
                QAction *quit = desk && desk->tray()
                                    ? desk->tray()->contextMenu()->findChild<QAction *>(QStringLiteral("actQuit"))
                                    : nullptr;
                if (quit)
                    quit->trigger();
                else
                    say("no tray");
            } else if (std::strcmp(mode, "ctrl-c") == 0) {
                // The test types Ctrl+C into the terminal the program runs in.
            } else if (std::strcmp(mode, "logoff") == 0) {
                const HWND window = reinterpret_cast<HWND>(frmMain->winId());
                const LRESULT answer = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
                say("WM_QUERYENDSESSION answered %d", int(answer));
                SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                say("WM_ENDSESSION returned");
            }
        });
    };
    const int code = runApplication(argc, argv, options);
    if (metrics)
        QFile::remove(ini);
    say("level after %d", speakersLevel());
    return leaveProcess(code);
}
