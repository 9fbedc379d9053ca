// The translations: the desk's locale picks the program's own and Qt's, and
// a later choice replaces an earlier one; every text marked in the sources
// has its Chinese (lupdate, run over the sources into a copy of each .ts
// file, finds no text without a finished translation and no placeholder
// lost), and that check finds what it should.

#include "translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>

using namespace hvi;

namespace {

struct Message
{
    QString context;
    QString source;
    QString translation;
    bool finished = true;
};

// The placeholders of a text (%1, %2, %n), sorted.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.append(it.next().captured(0));
    std::sort(found.begin(), found.end());
    return found;
}

QList<Message> messagesOf(const QString &tsFile, QString *error)
{
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            message = Message{context, {}, {}, true};
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            if (type == QLatin1String("vanished") || type == QLatin1String("obsolete"))
                continue; // no longer in the sources
            message.finished = type.isEmpty();
            // Plural forms come as <numerusform> children.
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            messages.append(message);
        }
    }
    if (xml.hasError())
        *error = tsFile + QStringLiteral(": ") + xml.errorString();
    return messages;
}

// Runs lupdate, as the update_translations target does, over the sources
// that listFile names into a copy of tsFile; the messages of the copy.
QList<Message> lupdated(const QString &listFile, const QString &tsFile, QString *error)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QFileInfo(tsFile).fileName());
    if (!QFile::copy(tsFile, copy)) {
        *error = QStringLiteral("cannot copy ") + tsFile;
        return {};
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.start(QStringLiteral(HVI_LUPDATE),
                  QStringLiteral(HVI_LUPDATE_OPTIONS).split(QLatin1Char('|'))
                      + QStringList{QLatin1Char('@') + listFile, QStringLiteral("-ts"), copy});
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        *error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAllStandardError());
        return {};
    }
    return messagesOf(copy, error);
}

// What keeps the desk from reading a marked text in the file's language.
QStringList problems(const QList<Message> &messages)
{
    QStringList found;
    for (const Message &m : messages) {
        const QString where = QStringLiteral("%1: \"%2\"").arg(m.context, m.source);
        if (!m.finished || m.translation.isEmpty())
            found.append(where + QStringLiteral(" has no finished translation"));
        else if (placeholders(m.source) != placeholders(m.translation))
            found.append(where + QStringLiteral(" is translated with other placeholders: \"%1\"").arg(m.translation));
    }
    return found;
}

const QString tsHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                      "<TS version=\"2.1\" language=\"zh_CN\" sourcelanguage=\"en\">\n");

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { installTranslations(QLocale::c()); }

    void localeChoosesTheLanguage_data();
    void localeChoosesTheLanguage();
    void everyMarkedTextIsTranslated();
    void theCheckFindsWhatIsMissing_data();
    void theCheckFindsWhatIsMissing();
};

void TestTranslations::localeChoosesTheLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("pool");   // the program's word for the pool monitor
    QTest::addColumn<QString>("okButton"); // Qt's standard OK button
    QTest::newRow("Simplified Chinese") << QLocale(QLocale::Chinese, QLocale::China) << true << "连结池" << "确定";
    QTest::newRow("C") << QLocale::c() << false << "pool" << "OK";
    QTest::newRow("English (United States)") << QLocale(QLocale::English, QLocale::UnitedStates) << false << "pool"
                                             << "OK";
}

void TestTranslations::localeChoosesTheLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, translated);
    QFETCH(QString, pool);
    QFETCH(QString, okButton);
    // Chinese first, so that each row also shows that it is replaced.
    installTranslations(QLocale(QLocale::Chinese, QLocale::China));
    QCOMPARE(installTranslations(locale), translated);
    QCOMPARE(QCoreApplication::translate("hvi::Events", "pool"), pool);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), okButton);
}

// lupdate is a tool of the build machine: the Windows build's tests, run
// under Wine, leave the check of the sources to the Linux build's.
#ifdef Q_OS_WIN
#define SKIP_WITHOUT_LUPDATE() QSKIP("lupdate runs on the build machine; the Linux build checks the sources")
#else
#define SKIP_WITHOUT_LUPDATE()
#endif

void TestTranslations::everyMarkedTextIsTranslated()
{
    SKIP_WITHOUT_LUPDATE();
    const QStringList tsFiles = QStringLiteral(HVI_TS_FILES).split(QLatin1Char('|'));
    QVERIFY(!tsFiles.isEmpty());
    for (const QString &ts : tsFiles) {
        QString error;
        const QList<Message> messages = lupdated(QStringLiteral(HVI_LUPDATE_LIST), ts, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The sources are read: the file holds every marked text.
        QVERIFY2(messages.size() > 100, qPrintable(ts));
        const QStringList missing = problems(messages);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("%1 (run the update_translations target, then translate):\n%2")
                                .arg(ts, missing.join(QLatin1Char('\n')))));
    }
}

void TestTranslations::theCheckFindsWhatIsMissing_data()
{
    QTest::addColumn<QString>("source");   // a marked text in a source file
    QTest::addColumn<QString>("messages"); // what the .ts file holds for it
    QTest::addColumn<QString>("found");    // the problem found, empty for none

    QTest::newRow("a text never translated") << "A text nobody has translated" << "" << "has no finished translation";
    QTest::newRow("a translation left unfinished")
        << "A text begun" << "<message><source>A text begun</source><translation type=\"unfinished\">开始"
                             "</translation></message>"
        << "has no finished translation";
    QTest::newRow("a placeholder lost")
        << "value %1" << "<message><source>value %1</source><translation>值</translation></message>"
        << "other placeholders";
    QTest::newRow("translated") << "value %1"
                                << "<message><source>value %1</source><translation>值 %1</translation></message>"
                                << "";
}

void TestTranslations::theCheckFindsWhatIsMissing()
{
    SKIP_WITHOUT_LUPDATE();
    QFETCH(QString, source);
    QFETCH(QString, messages);
    QFETCH(QString, found);
    QTemporaryDir dir;
    const QString code = dir.filePath(QStringLiteral("probe.cpp"));
    const QString list = dir.filePath(QStringLiteral("sources.lst"));
    const QString ts = dir.filePath(QStringLiteral("hvi_zh_CN.ts"));
    const auto write = [](const QString &path, const QString &text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) >= 0;
    };
    QVERIFY(write(code, QStringLiteral("#include <QCoreApplication>\nQString probe()\n{\n    return "
                                       "QCoreApplication::translate(\"hvi::Probe\", \"%1\");\n}\n")
                            .arg(source)));
    QVERIFY(write(list, code + QLatin1Char('\n')));
    QVERIFY(write(ts, tsHead + QStringLiteral("<context><name>hvi::Probe</name>") + messages
                          + QStringLiteral("</context>\n</TS>\n")));

    QString error;
    const QStringList result = problems(lupdated(list, ts, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (found.isEmpty()) {
        QVERIFY2(result.isEmpty(), qPrintable(result.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(result.size(), 1);
        QVERIFY2(result.first().contains(source) && result.first().contains(found), qPrintable(result.first()));
    }
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
