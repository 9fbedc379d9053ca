#pragma once
// SIGTERM (what a desktop logout sends, SIGKILL following some seconds later),
// SIGINT (Ctrl-C in a terminal) and SIGHUP (the terminal closed) quit the
// program as closing its window does (requestQuit): at once, whatever waits,
// and with the loudspeakers put back. Qt installs no handler of its own;
// without one the process would end where it stands.
//
// The handler only writes the signal's number to a pipe; a socket notifier
// on the window's thread reads it there. POSIX only: elsewhere the class does
// nothing.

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

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace hvi
