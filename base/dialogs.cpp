#include "dialogs.h"

#include "errors.h"
#include "waiting.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace hvi {

namespace {
// Without a window there is nobody to click OK: the text goes to the log.
class LogDialogs : public Dialogs
{
public:
    void errorBox(const QString &text) override { qWarning("%s", qUtf8Printable(text)); }
    void messageBox(const QString &text) override { qWarning("%s", qUtf8Printable(text)); }
};

Dialogs *installed = nullptr;
Dialogs *programDefault = nullptr;
} // namespace

Dialogs &dialogs()
{
    static LogDialogs log;
    if (installed)
        return *installed;
    return programDefault ? *programDefault : log;
}

void setDialogs(Dialogs *d)
{
    installed = d;
}

void setDefaultDialogs(Dialogs *d)
{
    programDefault = d;
}

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle()
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

void showException(std::exception_ptr error, QStringList *openBoxes) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const QuitRequested &) {
            // Nothing failed: the program is on its way out.
            return;
        } catch (...) {
        }
        const QString text = errorBoxText(exceptionMessage(error));
        const auto show = [text](QStringList *open) {
            if (open) {
                if (open->contains(text))
                    return;
                open->append(text);
            }
            try {
                dialogs().errorBox(text);
            } catch (...) {
                // A box that cannot be shown must not take the program down.
            }
            if (open)
                open->removeOne(text);
        };
        if (!waiting()) {
            show(openBoxes);
            return;
        }
        // A box waits for the operator; inside another handler's wait it
        // would hold that handler (and every tick) until it is dismissed. It
        // opens once the wait is over, once for each text.
        whenNotWaiting(QStringLiteral("error box: ") + text, [show] { show(nullptr); });
    } catch (...) {
    }
}

} // namespace hvi
