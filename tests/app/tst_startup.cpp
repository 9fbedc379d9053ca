// Start-up as the program runs it: window first, then the data module, the
// message loop, and exit code 0 once the window is closed. A refused settings
// file is shown in the default error box and start-up goes on.

#include "UnMain.h"
#include "application.h"
#include "vcltimer.h"
#include "Un_MyDM.h"
#include "recordingdialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace hvi;

static int failures = 0;
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "FAIL: %s (line %d)\n", #cond, __LINE__);                                  \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A settings file with a password that others may read: refused at start.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("connection.ini"));
    {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write("[Database]\nDriver=QSQLITE\nDatabase=/nonexistent/x.db\nPassword=topsecret\n");
    }
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    qputenv("HVI_MONITOR_CONFIG", ini.toLocal8Bit());

    RecordingDialogs boxes;
    bool ran = false;
    const int code = runApplication(argc, argv, [&] {
        ran = true;
        CHECK(frmMain != nullptr);
        CHECK(mydm != nullptr);
        CHECK(frmMain->isVisible());
        CHECK(frmMain->TimerLJC->interval() == 5000u);
        CHECK(!frmMain->TimerLJC->enabled() && !frmMain->TimerCJ->enabled() && !frmMain->TimerWSD->enabled());
        CHECK(boxes.errors.size() == 1);
        CHECK(boxes.errors.value(0).contains(QStringLiteral("chmod 600")));
        CHECK(!boxes.errors.value(0).contains(QStringLiteral("topsecret")));
        CHECK(mydm->SQLConn->settings().password.isEmpty());
        // The operator closes the window: the loop ends.
        QTimer::singleShot(0, frmMain, &QWidget::close);
    });
    CHECK(ran);
    CHECK(code == 0);
    CHECK(frmMain == nullptr && mydm == nullptr);
    std::printf("%s: %d passed, %d failed\n", "startup", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
