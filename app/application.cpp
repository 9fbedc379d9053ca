#include "application.h"

#include "boundedcall.h"

#include "UnMain.h"
#include "Un_MyDM.h"
#include "dbworker.h"
#include "dialogs.h"
#include "eventhistory.h"
#include "funVolume.h"
#include "labdesk.h"
#include "monitorsettings.h"
#include "outputdevice.h"
#include "quitsignals.h"
#include "logging.h"
#include "quit.h"
#include "singledesk.h"
#include "startnotice.h"
#include "connectionsettings.h"
#include "translations.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace hvi {

namespace {

// How long a start may spend putting back a level left raised, and how long
// a second start waits for the desk to take its request.
constexpr int restoreAtStartMs = 2000;
constexpr int showRequestMs = 2000;

QString percent(const SavedLevel &saved)
{
    return saved.level ? QStringLiteral("%1 %").arg(qRound(*saved.level * 100.0 / 65535)) : QStringLiteral("-");
}

// Before anything else: the loudspeakers a desk left at full volume when it
// ended in the middle of an alarm go back to their level.
QList<SavedLevel> restoreLeftRaised(const QString &historyPath)
{
    setLevelMemoryFolders(QFileInfo(historyPath).absolutePath(), defaultSharedLevelFolder());
    // The level is remembered per device: the alarm's device is known first.
    setAlarmDeviceSetting(readMonitorSettings(connectionSettingsPath()).alarmDevice);
    const QList<SavedLevel> restored = restoreLevelsLeftRaised(restoreAtStartMs);
    for (const SavedLevel &saved : restored) {
        qCWarning(lcDesk).noquote()
            << QCoreApplication::translate("hvi::Desk",
                                           "A desk that ended during an alarm (%1, at %2) left the loudspeakers at "
                                           "full volume; their level, %3%4, was put back")
                   .arg(saved.sound, saved.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), percent(saved),
                        saved.muted ? QCoreApplication::translate("hvi::Desk", ", muted") : QString());
    }
    return restored;
}

// How long the way out may take in all, so that the program has ended within
// two seconds of a quit, as a desktop logout expects.
constexpr int shutdownMs = 1500;
// How long the process's end waits for the threads of its calls to be
// joined (they are idle or ending by then).
constexpr int joinAtEndMs = 300;

int remaining(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

// The way out, once the message loop has ended, each step bounded: the
// loudspeakers first (the level an alarm raised goes back), then the
// database (a call that hangs is ended, the logon closed), then the history
// (what is queued is written).
void shutDown(LabDesk *desk)
{
    const QDeadlineTimer deadline(shutdownMs);
    restoreAlarmVolume(std::min(remaining(deadline), 700));
    if (mydm) {
        // The long reads' first: ending their call takes no wait of its own.
        mydm->SQLConnReads->shutDown(1);
        mydm->SQLConn->shutDown(std::min(remaining(deadline), 500));
    }
    // Calls given up on earlier, too: their threads end once their calls do.
    DbWorker::endAll(std::min(remaining(deadline), 200));
    if (desk) {
        desk->closing();
        // The chat's requests under way are abandoned; what they carried is
        // kept in the history for the next start.
        desk->stopNotify(std::clamp(remaining(deadline), 100, 300));
    }
    // A history never opened holds nothing to write: it is not made now.
    if (desk && desk->openedHistory())
        desk->openedHistory()->finish(std::max(remaining(deadline), 100));
    // A sound stopped on the way out ends within moments.
    while (StrayThreads::count() > 0 && !deadline.hasExpired())
        QThread::msleep(10);
}

} // namespace

int runApplication(int &argc, char **argv, const std::function<void()> &afterShow)
{
    ApplicationOptions options;
    options.afterShow = afterShow;
    return runApplication(argc, argv, options);
}

int runApplication(int &argc, char **argv, const ApplicationOptions &options)
{
    QApplication app(argc, argv);
    // The texts around the window, and Qt's buttons, in the desk's language;
    // the window's own captions and messages are the same in every one.
    installTranslations();
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("hvi-lab-monitor"));
    // The program ends when its window is closed (or the tray, a signal asks
    // for it), through requestQuit only: Qt's own quit on the last window is
    // a posted event, which a wait entered meanwhile would swallow.
    QApplication::setQuitOnLastWindowClosed(false);

    // One desk per user session: a second start brings the first forward
    // and ends, before it touches the loudspeakers or the history.
    SingleDesk single;
    if (!single.claim()) {
        const bool shown = single.askToShow(showRequestMs);
        QTextStream err(stderr);
        err << (shown ? QCoreApplication::translate("hvi::Desk",
                                                    "The monitor already runs in this session (process %1); its "
                                                    "window was brought to the front.")
                      : QCoreApplication::translate("hvi::Desk",
                                                    "The monitor already runs in this session (process %1); it did "
                                                    "not answer, so its window could not be brought to the front."))
                   .arg(single.holder())
            << Qt::endl;
        return 0;
    }
    const QuitSignals quitSignals;
    LabDesk::Options deskOptions = LabDesk::Options::fromEnvironment();
    deskOptions.tray = options.tray;
    const QList<SavedLevel> restored = restoreLeftRaised(deskOptions.historyPath);

    // The window first: its creation handler does not need the data module,
    // and no timer can tick before the message loop runs.
    frmMain = new TfrmMain;
    frmMain->FormCreate();
    // The event history, the tray icon and the metrics; they watch the
    // window's monitors and go with the window.
    auto *desk = new LabDesk(*frmMain, deskOptions, frmMain);
    for (const SavedLevel &saved : restored)
        frmMain->recorder.levelRestored(saved.sound, percent(saved), saved.muted);
    QObject::connect(&single, &SingleDesk::showRequested, desk, &LabDesk::showWindow);
    single.serve();

    auto *notice = new StartNotice(*frmMain, options.missingSettings, connectionSettingsPath(), desk);

    mydm = new Tmydm;
    guarded([] { mydm->DataModuleCreate(); });

    // A logoff or shutdown on Windows: Qt answers the session's end
    // (WM_ENDSESSION) with aboutToQuit, and the system ends the process soon
    // after that returns, with the message loop still running. The way out
    // is done there and then, and the process ends with it: the windows'
    // own teardown (seconds under Wine) is of no use to a session that ends.
    bool wentOut = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, frmMain, [&wentOut, desk] {
        if (quitRequested() || wentOut)
            return;
        wentOut = true;
        requestQuit();
        shutDown(desk);
        QuitSignals::quitFinished();
        (void)leaveProcess(0);
    });

    frmMain->show();
    notice->showStartProblems();
    if (options.afterShow)
        options.afterShow();
    runMessageLoop();

    // Whatever ended the loop, nothing waits or ticks from here on.
    requestQuit();
    if (!wentOut)
        shutDown(desk);
    QuitSignals::quitFinished();

    delete mydm;
    mydm = nullptr;
    delete frmMain;
    frmMain = nullptr;
    return 0;
}

int leaveProcess(int exitCode)
{
    // Every thread of the program's own calls is joined first: one that
    // ended just now may still be in its thread-local clean-up, and on
    // Windows the exit would kill it there, holding the lock that the C++
    // run-time's teardown then waits for for ever.
    const bool joined = BoundedCalls::finishEvery(joinAtEndMs);
#ifdef Q_OS_WIN
    // Under Wine the program's teardown was still seen to wait for ever after
    // these joins (the window's close, one run in three), with only threads
    // of Qt's own left; the way out is done, and nothing of the program needs
    // that teardown.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    if (joined && StrayThreads::count() == 0 && DbWorker::threadCount() == 0)
        return exitCode;
    // A thread still hanging in a client library (the database's, the sound
    // server's, a disk's) could return while the static destructors tear down
    // what it uses (Qt SQL's registry of connections, say) and crash the
    // program on its way out. The process ends without them instead.
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef Q_OS_WIN
    // _Exit would still run the DLLs' teardown, which such a thread, killed
    // wherever it was, may keep waiting for ever.
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    std::_Exit(exitCode);
}

} // namespace hvi
