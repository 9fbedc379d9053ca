// The syslog forwarder stands aside when standard error is already the
// journal's stream, so that no event line reaches the journal twice.

#include "syslogforwarder.h"
#include "scopedstate.h"

#include <QTest>

#include <sys/stat.h>

using namespace hvi;
using namespace hvi::test;

class TestSyslogForwarder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stderrIsTheJournal_data();
    void stderrIsTheJournal();
};

void TestSyslogForwarder::stderrIsTheJournal_data()
{
    QTest::addColumn<QString>("journalStream"); // "<stderr>": standard error's own device and inode
    QTest::addColumn<bool>("journal");
    QTest::newRow("not under systemd") << QString() << false;
    QTest::newRow("standard error is the journal stream") << "<stderr>" << true;
    QTest::newRow("another stream (inherited)") << "1:2" << false;
    QTest::newRow("not a device and inode") << "journal" << false;
}

void TestSyslogForwarder::stderrIsTheJournal()
{
    // When it is, the event lines reach the journal already and are not
    // sent to syslog a second time.
    QFETCH(QString, journalStream);
    QFETCH(bool, journal);
    if (journalStream == QLatin1String("<stderr>")) {
        struct stat st{};
        QCOMPARE(fstat(2, &st), 0);
        journalStream = QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    }
    ScopedEnv env("JOURNAL_STREAM", journalStream);
    QCOMPARE(SyslogForwarder::stderrIsJournal(), journal);
}

QTEST_GUILESS_MAIN(TestSyslogForwarder)
#include "tst_syslogforwarder.moc"
