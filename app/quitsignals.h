#pragma once
// SIGTERM (what a desktop logout sends, SIGKILL following some seconds later),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal closed) quit the
// program as closing its window does (requestQuit): at once, whatever waits,
// and with the loudspeakers put back. Qt installs no handler of its own;
// without one the process would end where it stands.
//
// The handler only writes the signal's number to a pipe; a socket notifier
// on the window's thread reads it there.
//
// On Windows a console's Ctrl+C, Ctrl+Break and its closing reach the
// program through a console control handler, on a thread of the system's:
// it hands the quit to the window's thread. For a console's closing, a
// logoff or a shutdown the system ends the process once the handler returns,
// so the handler waits (at most a few seconds) until the way out is done
// (quitFinished()).

#include <QObject>

class QSocketNotifier;

namespace hvi {

class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts the previous handlers back.
    ~QuitSignals() override;

    // The program has done its way out (level put back, calls ended,
    // history written): a console handler waiting for it may return.
    static void quitFinished();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace hvi
