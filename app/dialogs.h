#pragma once
// The modal message boxes of the program, behind a small interface so that
// tests can record what would have been shown instead of blocking on a box.

#include <QString>

class QWidget;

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

// Real modal boxes (QMessageBox::exec, which keeps dispatching timer ticks).
class WidgetDialogs : public Dialogs
{
public:
    void errorBox(const QString &text) override;
    void messageBox(const QString &text) override;
};

// The boxes in force; WidgetDialogs unless a test installed its own.
Dialogs &dialogs();
// Installs d (not owned); nullptr restores the real boxes.
void setDialogs(Dialogs *d);

// The application title: the executable's file name without its directory,
// cut before its first ".", every character after the first in lower case.
[[nodiscard]] QString applicationTitle(const QString &executablePath);
// The title of the running program.
[[nodiscard]] QString applicationTitle();

// Shows the exception in the default error box. Used at every handler's
// entry so that no exception reaches Qt's event loop.
void showException(std::exception_ptr error);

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
