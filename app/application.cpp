#include "application.h"

#include "UnMain.h"
#include "Un_MyDM.h"
#include "dbworker.h"
#include "dialogs.h"
#include "eventhistory.h"
#include "funVolume.h"
#include "labdesk.h"
#include "quitsignals.h"
#include "quit.h"
#include "startnotice.h"
#include "connectionsettings.h"
#include "translations.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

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

// How long the way out may take in all, so that the program has ended within
// two seconds of a quit, as a desktop logout expects.
constexpr int shutdownMs = 1500;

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
    if (mydm)
        mydm->SQLConn->shutDown(std::min(remaining(deadline), 500));
    // Calls given up on earlier, too: their threads end once their calls do.
    DbWorker::endAll(std::min(remaining(deadline), 200));
    if (desk && desk->history())
        desk->history()->finish(std::max(remaining(deadline), 100));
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
    const QuitSignals quitSignals;

    // The window first: its creation handler does not need the data module,
    // and no timer can tick before the message loop runs.
    frmMain = new TfrmMain;
    frmMain->FormCreate();
    // The event history, the tray icon and the metrics; they watch the
    // window's monitors and go with the window.
    LabDesk::Options deskOptions = LabDesk::Options::fromEnvironment();
    deskOptions.tray = options.tray;
    auto *desk = new LabDesk(*frmMain, deskOptions, frmMain);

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
#ifdef Q_OS_WIN
    // The program's own way out is done (level, calls, history). What is
    // left is the DLLs' teardown, and there libstdc++ deletes the thread-
    // local key of winpthreads under a lock that a thread ended at exit (one
    // that Qt adopted, leaving through its thread-local clean-up) may still
    // hold: ExitProcess then never returns, and the window is gone but the
    // process stays. Nothing of the program needs that teardown.
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(exitCode));
#endif
    // A thread still hanging in a client library (the database's, the sound
    // server's, a disk's) could return while the static destructors tear down
    // what it uses (Qt SQL's registry of connections, say) and crash the
    // program on its way out. The process ends without them instead.
    if (StrayThreads::count() > 0 || DbWorker::threadCount() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace hvi
