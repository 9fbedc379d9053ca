/*
 * Shows error and plain message boxes through QMessageBox, and makes one lasting instance the
 * default.
 */
#include "widgetdialogs.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace hvi {

namespace {
void execBox(QMessageBox &box, bool centreOnScreen)
{
    if (centreOnScreen) {
        // Sized first, so its rect is final before it is centred on the screen's available area.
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

void useWidgetDialogs()
{
    // Static, so the pointer handed over stays valid and every call passes the same one.
    static WidgetDialogs real;
    setDefaultDialogs(&real);
}

} // namespace hvi
