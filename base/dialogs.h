#pragma once
// The modal message boxes of the program, behind a small interface so that
// tests can record what would have been shown instead of blocking on a box.
// The window layer installs the real boxes; below it nothing knows widgets.

#include <QString>
#include <QStringList>

#include <exception>

namespace hvi {

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // The default error box: stop icon, one OK button, the application title
    // as caption; text as errorBoxText() gives it. Returns when dismissed.
    virtual void errorBox(const QString &text) = 0;
    // A plain message: no icon, one OK button, the application title as
    // caption, centred on the screen. Returns when dismissed.
    virtual void messageBox(const QString &text) = 0;
};

// The boxes in force: a test's, else the program's (setDefaultDialogs), else
// a stand-in that only logs (a program without a window shows no box).
Dialogs &dialogs();
// Installs d (not owned) over the program's boxes; nullptr removes it.
void setDialogs(Dialogs *d);
// The program's own boxes (not owned), used when no test installed its own.
void setDefaultDialogs(Dialogs *d);

// The application title: the executable's file name without its directory,
// cut before its first ".", every character after the first in lower case.
[[nodiscard]] QString applicationTitle(const QString &executablePath);
// The title of the running program.
[[nodiscard]] QString applicationTitle();

// Shows an exception that escaped a handler in the default error box. With
// openBoxes, a box whose text is already open there is not stacked a second
// time, and the text is listed there while its box is open. During a wait
// (waiting.h) the box opens once the wait is over; QuitRequested shows
// nothing.
void showException(std::exception_ptr error, QStringList *openBoxes = nullptr) noexcept;

// Runs fn; an exception that escapes it is shown in the default error box.
template<typename Fn>
void guarded(Fn &&fn) noexcept
{
    try {
        fn();
    } catch (...) {
        showException(std::current_exception());
    }
}

} // namespace hvi
