#include "dialogs.h"

#include "errors.h"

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
        const QString text = errorBoxText(exceptionMessage(error));
        if (openBoxes) {
            if (openBoxes->contains(text))
                return;
            openBoxes->append(text);
        }
        try {
            dialogs().errorBox(text);
        } catch (...) {
            // A box that cannot be shown must not take the program down.
        }
        if (openBoxes)
            openBoxes->removeOne(text);
    } catch (...) {
    }
}

} // namespace hvi
