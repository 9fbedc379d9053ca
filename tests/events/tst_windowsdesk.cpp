// What differs on a Windows desk, on the real Windows interfaces (under
// Wine in CI): where the settings file and the history live, the password
// rule over a file's access list, and the event lines in the Event Log.

#include "connectionsettings.h"
#include "errors.h"
#include "eventhistory.h"
#include "eventlogforwarder.h"
#include "scopedstate.h"
#include "settingsfileaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <optional>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

using namespace hvi;
using hvi::test::ScopedEnv;

Q_LOGGING_CATEGORY(lcTestEvents, "hvi.events")
Q_LOGGING_CATEGORY(lcTestOther, "hvi.desk")

namespace {

// A known folder as Windows itself reports it, with forward slashes.
QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        return {};
    const QString result = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return result;
}

// Gives the file the access list of sddl, as Explorer's security tab or
// icacls would, through the file system's own security call.
bool setAccess(const QString &path, const QString &sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring text = sddl.toStdWString();
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const bool ok = SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                     descriptor);
    LocalFree(descriptor);
    return ok;
}

// Wine answers to this name; Windows does not.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

QString withUser(QString sddl)
{
    return sddl.replace(QStringLiteral("ME"), processUserSidText());
}

} // namespace

class TestWindowsDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void settingsFileIsInRoamingAppData_data();
    void settingsFileIsInRoamingAppData();
    void historyIsInLocalAppData();

    void accessListRule_data();
    void accessListRule();
    void passwordRuleOnFiles_data();
    void passwordRuleOnFiles();

    void eventLinesGoToTheEventLog();
};

void TestWindowsDesk::initTestCase()
{
    QVERIFY(!processUserSidText().isEmpty());
    QVERIFY(!knownFolder(FOLDERID_RoamingAppData).isEmpty());
    QVERIFY(!knownFolder(FOLDERID_LocalAppData).isEmpty());
    QVERIFY(knownFolder(FOLDERID_RoamingAppData) != knownFolder(FOLDERID_LocalAppData));
}

void TestWindowsDesk::settingsFileIsInRoamingAppData_data()
{
    QTest::addColumn<QString>("organization");
    QTest::addColumn<QString>("application");
    QTest::newRow("as the test starts") << QCoreApplication::organizationName() << QCoreApplication::applicationName();
    QTest::newRow("with an organisation") << QStringLiteral("HVI Lab") << QStringLiteral("hvi-lab-monitor");
    QTest::newRow("no names") << QString() << QString();
}

// Whatever names the program gives itself, the file is the same one, in the
// roaming application data that follows the user from desk to desk.
void TestWindowsDesk::settingsFileIsInRoamingAppData()
{
    QFETCH(QString, organization);
    QFETCH(QString, application);
    const QString oldOrganization = QCoreApplication::organizationName();
    const QString oldApplication = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
    const ScopedEnv noVariable("HVI_MONITOR_CONFIG", QString());
    setConnectionSettingsPath(QString());
    const QString path = connectionSettingsPath();
    QCoreApplication::setOrganizationName(oldOrganization);
    QCoreApplication::setApplicationName(oldApplication);

    QCOMPARE(path, knownFolder(FOLDERID_RoamingAppData) + QStringLiteral("/hvi-lab-monitor/connection.ini"));
}

void TestWindowsDesk::historyIsInLocalAppData()
{
    QCOMPARE(historyDatabasePath(), knownFolder(FOLDERID_LocalAppData) + QStringLiteral("/hvi-lab-monitor/events.db"));
}

void TestWindowsDesk::accessListRule_data()
{
    QTest::addColumn<QString>("sddl");
    QTest::addColumn<bool>("othersMayRead");
    // ME stands for the user running the test.
    QTest::newRow("the owner only") << "O:MED:P(A;;FA;;;ME)" << false;
    QTest::newRow("a profile folder's default") << "O:MED:(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;ME)" << false;
    QTest::newRow("owner rights") << "O:MED:P(A;;FA;;;OW)" << false;
    QTest::newRow("everyone reads") << "O:MED:P(A;;FA;;;ME)(A;;FR;;;WD)" << true;
    QTest::newRow("the users group reads") << "O:MED:(A;;FA;;;ME)(A;;0x1200a9;;;BU)" << true;
    QTest::newRow("authenticated users, generic read") << "O:MED:(A;;FA;;;ME)(A;;GR;;;AU)" << true;
    QTest::newRow("another user, full control") << "O:MED:(A;;FA;;;ME)(A;;FA;;;S-1-5-21-1-2-3-1001)" << true;
    QTest::newRow("another user owns and reads it") << "O:S-1-5-21-1-2-3-1001D:(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;FR;;;ME)"
                                                     << true;
    QTest::newRow("everyone may only write") << "O:MED:P(A;;FA;;;ME)(A;;FW;;;WD)" << false;
    QTest::newRow("everyone may read attributes") << "O:MED:P(A;;FA;;;ME)(A;;0x80;;;WD)" << false;
    QTest::newRow("for files created later only") << "O:MED:P(A;;FA;;;ME)(A;OIIO;FR;;;WD)" << false;
    QTest::newRow("everyone denied") << "O:MED:P(D;;FR;;;WD)(A;;FA;;;ME)" << false;
    QTest::newRow("no access list") << "O:ME" << true;
    QTest::newRow("a null access list") << "O:MED:NO_ACCESS_CONTROL" << true;
}

void TestWindowsDesk::accessListRule()
{
    QFETCH(QString, sddl);
    QFETCH(bool, othersMayRead);
    if (sddl.endsWith(QLatin1String("NO_ACCESS_CONTROL")) && underWine())
        QSKIP("Wine 8 makes an empty access list of NO_ACCESS_CONTROL, not a null one");
    QCOMPARE(sddlLetsOthersRead(withUser(sddl)), std::optional<bool>(othersMayRead));
}

void TestWindowsDesk::passwordRuleOnFiles_data()
{
    QTest::addColumn<QString>("sddl");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<bool>("refused");
    QTest::newRow("owner only, password") << "D:P(A;;FA;;;ME)" << true << false;
    QTest::newRow("owner and system, password") << "D:P(A;;FA;;;SY)(A;;FA;;;ME)" << true << false;
    QTest::newRow("everyone reads, password") << "D:P(A;;FA;;;ME)(A;;FR;;;WD)" << true << true;
    QTest::newRow("everyone reads, no password") << "D:P(A;;FA;;;ME)(A;;FR;;;WD)" << false << false;
}

// Real files with real access lists: a password that others can read is
// refused with advice for this platform, as on Linux.
void TestWindowsDesk::passwordRuleOnFiles()
{
    QFETCH(QString, sddl);
    QFETCH(bool, withPassword);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Database]\r\nDriver=QODBC\r\nUser=InsUser\r\n");
    if (withPassword)
        file.write("Password=Kq3-secret\r\n");
    file.close();
    QVERIFY(setAccess(path, withUser(sddl)));

    if (!refused) {
        const ConnectionSettings s = readConnectionSettings(path);
        QCOMPARE(s.driver, QStringLiteral("QODBC"));
        QCOMPARE(s.password, withPassword ? QStringLiteral("Kq3-secret") : QString());
        return;
    }
    try {
        (void)readConnectionSettings(path);
        QFAIL("a password that others can read was accepted");
    } catch (const Error &e) {
        const QString text = e.message();
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("icacls")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Kq3-secret")), qPrintable(text));
    }
}

// Each line of hvi.events goes to the Event Log, alarms and failures as
// warnings; other categories do not. ctest runs this function once more with
// Wine's trace of the Event Log calls (tst_windowsdesk_eventlog), and looks
// for the line in it.
void TestWindowsDesk::eventLinesGoToTheEventLog()
{
    std::mutex mutex;
    QList<QPair<QString, bool>> seen;
    EventLogForwarder::setObserver([&](const QString &line, bool warning) {
        const std::lock_guard lock(mutex);
        seen.append({line, warning});
    });
    {
        const EventLogForwarder forwarder;
        QVERIFY(forwarder.isOpen());
        QCOMPARE(EventLogForwarder::sourceName(), QStringLiteral("HVI Lab Monitor"));
        qCInfo(lcTestEvents).noquote() << "switch-on monitor=pool detail=\"连结池监测\"";
        qCWarning(lcTestEvents).noquote() << "alarm monitor=pool value=215 limit=210 sound=jcs.wav";
        qCWarning(lcTestOther).noquote() << "not an event line";
    }
    EventLogForwarder::setObserver({});
    // Once the forwarder is gone, nothing more is forwarded.
    qCWarning(lcTestEvents).noquote() << "after the forwarder";

    const QList<QPair<QString, bool>> expected{{QStringLiteral("switch-on monitor=pool detail=\"连结池监测\""), false},
                                               {QStringLiteral("alarm monitor=pool value=215 limit=210 sound=jcs.wav"),
                                                true}};
    QCOMPARE(seen, expected);
}

QTEST_GUILESS_MAIN(TestWindowsDesk)
#include "tst_windowsdesk.moc"
