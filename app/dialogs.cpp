/*
 * Shows the program's modal boxes through a replaceable Dialogs object: dialogs() gives the one
 * setDialogs installed, or else a static WidgetDialogs. Error boxes keep Qt's own placement, while
 * plain messages are sized and centred on the primary screen before exec. The caption comes from
 * the running executable's file name.
 */
#include "dialogs.h"

#include "errors.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace hvi {

namespace {
// Null until setDialogs installs a replacement; not owned here.
Dialogs *installed = nullptr;

void execBox(QMessageBox &box, bool centreOnScreen)
{
    if (centreOnScreen) {
        // The size is settled first so that rect().center() gives the box's real middle.
        box.adjustSize();
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}
} // namespace

void WidgetDialogs::errorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
    execBox(box, false);
}

void WidgetDialogs::messageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
    execBox(box, true);
}

Dialogs &dialogs()
{
    static WidgetDialogs real;
    return installed ? *installed : real;
}

void setDialogs(Dialogs *d)
{
    installed = d;
}

QString applicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // Example: "HVIMON.bin.exe" is cut to "HVIMON", then written "Hvimon".
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle()
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

void showException(std::exception_ptr error)
{
    const QString text = errorBoxText(exceptionMessage(error));
    try {
        dialogs().errorBox(text);
    } catch (...) {
        // A box that cannot be shown must not take the program down.
    }
}

} // namespace hvi
