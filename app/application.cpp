#include "application.h"

#include "UnMain.h"
#include "Un_MyDM.h"
#include "dialogs.h"
#include "labdesk.h"
#include "translations.h"

#include <QApplication>

namespace hvi {

int runApplication(int &argc, char **argv, const std::function<void()> &afterShow)
{
    QApplication app(argc, argv);
    // The texts around the window, and Qt's buttons, in the desk's language;
    // the window's own captions and messages are the same in every one.
    installTranslations();
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("hvi-lab-monitor"));

    // The window first: its creation handler does not need the data module,
    // and no timer can tick before the message loop runs.
    frmMain = new TfrmMain;
    frmMain->FormCreate();
    // The event history, the tray icon and the metrics; they watch the
    // window's monitors and go with the window.
    new LabDesk(*frmMain, frmMain);

    mydm = new Tmydm;
    guarded([] { mydm->DataModuleCreate(); });

    frmMain->show();
    if (afterShow)
        afterShow();
    QApplication::exec();

    delete mydm;
    mydm = nullptr;
    delete frmMain;
    frmMain = nullptr;
    return 0;
}

} // namespace hvi
