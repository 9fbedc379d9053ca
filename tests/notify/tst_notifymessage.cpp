// The remote notification's messages and settings, without a network: the
// text of each event in English and Chinese, the body each kind of robot
// takes, DingTalk's signature, and the [Notify] settings with the problems
// they give (which never show a token or a secret).

#include "notifymessage.h"
#include "notifysettings.h"
#include "translations.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace hvi;

// QTest columns need their types registered with the meta-type system; without these two
// declarations the NotifyEvent and NotifyKind columns would not compile.
Q_DECLARE_METATYPE(hvi::NotifyEvent)
Q_DECLARE_METATYPE(hvi::NotifyKind)

namespace {

// A fixed local start makes every expected text and timestamp deterministic; the helpers below
// offset all their other times from it.
const QDateTime start(QDate(2026, 12, 14), QTime(9, 5, 9));

// Builds a pool breach whose value is above its limit (peak 230, last 215, limit 210) with 10
// alarms, the base for most rows.
AlarmEpisode poolBreach()
{
    AlarmEpisode a;
    a.monitor = Monitor::Pool;
    a.kind = EpisodeKind::Breach;
    a.start = start;
    a.peak = QStringLiteral("230");
    a.last = QStringLiteral("215");
    a.limit = QStringLiteral("210");
    a.sound = QStringLiteral("jcs.wav");
    a.alarms = 10;
    return a;
}

// Copies the pool breach and switches it to sensors with two sensor numbers, so the text must list
// them before the peak.
AlarmEpisode sensorBreach()
{
    AlarmEpisode a = poolBreach();
    a.monitor = Monitor::Sensors;
    a.peak = QStringLiteral("2");
    a.last = QStringLiteral("2");
    a.limit = QStringLiteral("2");
    a.alarms = 3;
    a.sensors = QStringList{QStringLiteral("65910101"), QStringLiteral("65910103")};
    return a;
}

// Ends the episode 12 * 60 + 5 = 725 s after its start, which the English text shows as "12 min 5
// s" and body_data rebuilds with addSecs(725).
AlarmEpisode ended(AlarmEpisode a)
{
    a.end = a.start.addSecs(12 * 60 + 5);
    a.endCause = EpisodeEnd::Cleared;
    return a;
}

// Acknowledges 90 s after the start, the same offset that ackIso uses in body_data.
AlarmEpisode acknowledged(AlarmEpisode a)
{
    a.acknowledged = a.start.addSecs(90);
    a.acknowledgedBy = QStringLiteral("alice");
    return a;
}

// Builds a blind episode whose last value is not a number; peak and alarms keep their defaults,
// which the JSON row shows as "" and 0.
AlarmEpisode samplingBlind()
{
    AlarmEpisode a;
    a.monitor = Monitor::Sampling;
    a.kind = EpisodeKind::Blind;
    a.start = start;
    a.last = QStringLiteral("失败");
    a.limit = QStringLiteral("32");
    a.reason = EventDetail::PendingUnreadable;
    return a;
}

// Returns an empty path when the file cannot be opened, which settings() rejects with QVERIFY. The
// fixed name lets settings() check that each problem names the file.
QString writeIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("connection.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text);
    return path;
}

} // namespace

class TestNotifyMessage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after every row, so a row that switched to Chinese never leaves later rows or test
    // functions reading Chinese text; text() relies on this because it only installs a language
    // for "zh".
    void cleanup() { installTranslations(QLocale(QLocale::English)); }

    void text_data();
    void text();
    void body_data();
    void body();
    void dingTalkSignature();
    void signedWebhook_data();
    void signedWebhook();
    void settings_data();
    void settings();
};

void TestNotifyMessage::text_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<AlarmEpisode>("episode");
    QTest::addColumn<NotifyEvent>("event");
    QTest::addColumn<QString>("expected");

    QTest::newRow("breach start") << "en" << poolBreach() << NotifyEvent::Start
                                  << "Lab 1: pool breach since 2026-12-14 09:05:09\nValue 215, limit 210\n"
                                     "peak 230, 10 alarms";
    QTest::newRow("breach end") << "en" << ended(poolBreach()) << NotifyEvent::End
                                << "Lab 1: pool breach over at 2026-12-14 09:17:14, after 12 min 5 s (since "
                                   "2026-12-14 09:05:09)\nValue 215, limit 210\npeak 230, 10 alarms";
    // The sensors text adds an "out of tolerance" clause naming each sensor, joined by ", ", ahead
    // of the peak and alarm count.
    QTest::newRow("sensors name their sensors")
        << "en" << sensorBreach() << NotifyEvent::Start
        << "Lab 1: sensors breach since 2026-12-14 09:05:09\nValue 2, limit 2\n"
           "sensors 65910101, 65910103 out of tolerance, peak 2, 3 alarms";
    QTest::newRow("acknowledged") << "en" << acknowledged(poolBreach()) << NotifyEvent::Acknowledged
                                  << "Lab 1: pool breach since 2026-12-14 09:05:09 acknowledged by alice at "
                                     "2026-12-14 09:06:39\nValue 215, limit 210\npeak 230, 10 alarms";
    // A blind episode shows its reason in place of the peak and alarm line.
    QTest::newRow("blind with its reason")
        << "en" << samplingBlind() << NotifyEvent::Start
        << "Lab 1: sampling blind since 2026-12-14 09:05:09\nValue 失败, limit 32\n"
           "the pending count could not be read, or the limit is not a number";
    QTest::newRow("breach start, Chinese") << "zh" << poolBreach() << NotifyEvent::Start
                                           << "Lab 1：连结池越限，自 2026-12-14 09:05:09 起\n值 215，限值 210\n"
                                              "峰值 230，报警 10 次";
    QTest::newRow("breach end, Chinese")
        << "zh" << ended(poolBreach()) << NotifyEvent::End
        << "Lab 1：连结池越限已于 2026-12-14 09:17:14 结束，持续 12 分 5 秒（自 2026-12-14 09:05:09 起）\n"
           "值 215，限值 210\n峰值 230，报警 10 次";
    AlarmEpisode stopped = ended(poolBreach());
    stopped.endCause = EpisodeEnd::DeskStopped;
    // With DeskStopped, the shown duration comes from lengthMs (20 s), not from the 725 s between
    // start and end.
    stopped.lengthMs = 20'000; // measured: the wall clock was set forward meanwhile
    QTest::newRow("the desk stopped during it")
        << "en" << stopped << NotifyEvent::End
        << "Lab 1: pool breach since 2026-12-14 09:05:09 taken as over: the monitor stopped unexpectedly at "
           "2026-12-14 09:17:14, after 20 s, and has started again\nValue 215, limit 210\npeak 230, 10 alarms";
    QTest::newRow("the desk stopped during it, Chinese")
        << "zh" << stopped << NotifyEvent::End
        << "Lab 1：连结池越限（自 2026-12-14 09:05:09 起）视为结束：监测程序于 2026-12-14 09:17:14 意外停止（已持续 "
           "20 秒），现已重新启动\n值 215，限值 210\n峰值 230，报警 10 次";
    QTest::newRow("acknowledged, Chinese")
        << "zh" << acknowledged(poolBreach()) << NotifyEvent::Acknowledged
        << "Lab 1：连结池越限（自 2026-12-14 09:05:09 起）已由 alice 于 2026-12-14 09:06:39 确认\n"
           "值 215，限值 210\n峰值 230，报警 10 次";
}

void TestNotifyMessage::text()
{
    QFETCH(QString, language);
    QFETCH(AlarmEpisode, episode);
    QFETCH(NotifyEvent, event);
    QFETCH(QString, expected);
    // Any language other than "zh" stays with the English installed by cleanup().
    if (language == QLatin1String("zh"))
        QVERIFY(installTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    // The lab name passed here opens every expected text.
    QCOMPARE(notifyText(episode, event, QStringLiteral("Lab 1")), expected);
}

void TestNotifyMessage::body_data()
{
    QTest::addColumn<NotifyKind>("kind");
    QTest::addColumn<AlarmEpisode>("episode");
    QTest::addColumn<NotifyEvent>("event");
    QTest::addColumn<QByteArray>("expected");

    // DingTalk and WeCom rows expect the same body; the Feishu row uses "msg_type" and a "content"
    // object instead.
    QTest::newRow("dingtalk") << NotifyKind::DingTalk << poolBreach() << NotifyEvent::Start
                              << QByteArray(R"({"msgtype":"text","text":{"content":"TEXT"}})");
    QTest::newRow("wecom") << NotifyKind::WeCom << poolBreach() << NotifyEvent::Start
                           << QByteArray(R"({"msgtype":"text","text":{"content":"TEXT"}})");
    QTest::newRow("feishu") << NotifyKind::Feishu << poolBreach() << NotifyEvent::Start
                            << QByteArray(R"({"content":{"text":"TEXT"},"msg_type":"text"})");
    const QDateTime s = start;
    // Converting to a fixed offset equal to the local one makes the ISO string carry that offset
    // explicitly, so the expected JSON matches whatever time zone the test runs in.
    const QString startIso = s.toOffsetFromUtc(s.offsetFromUtc()).toString(Qt::ISODate);
    const QString endIso = s.addSecs(725).toOffsetFromUtc(s.offsetFromUtc()).toString(Qt::ISODate);
    const QString ackIso = s.addSecs(90).toOffsetFromUtc(s.offsetFromUtc()).toString(Qt::ISODate);
    // The JSON kind carries the whole episode: times unset in the episode are null, the event and
    // kind are lowercase words, and sensors is always an array.
    QTest::newRow("json start")
        << NotifyKind::Json << sensorBreach() << NotifyEvent::Start
        << QStringLiteral(R"({"acknowledged":null,"acknowledgedBy":"","alarms":3,"end":null,"event":"start",)"
                          R"("kind":"breach","lab":"Lab 1","last":"2","limit":"2","monitor":"sensors","peak":"2",)"
                          R"("reason":"","sensors":["65910101","65910103"],"start":"%1","text":"TEXT"})")
               .arg(startIso)
               .toUtf8();
    QTest::newRow("json end, acknowledged")
        << NotifyKind::Json << acknowledged(ended(poolBreach())) << NotifyEvent::End
        << QStringLiteral(R"({"acknowledged":"%3","acknowledgedBy":"alice","alarms":10,"end":"%2","event":"end",)"
                          R"("kind":"breach","lab":"Lab 1","last":"215","limit":"210","monitor":"pool",)"
                          R"("peak":"230","reason":"","sensors":[],"start":"%1","text":"TEXT"})")
               .arg(startIso, endIso, ackIso)
               .toUtf8();
    // A Repeat event for a blind episode; its reason is written as a hyphenated word rather than
    // the English sentence the text uses.
    QTest::newRow("json blind repeat")
        << NotifyKind::Json << samplingBlind() << NotifyEvent::Repeat
        << QStringLiteral(R"({"acknowledged":null,"acknowledgedBy":"","alarms":0,"end":null,"event":"repeat",)"
                          R"("kind":"blind","lab":"Lab 1","last":"失败","limit":"32","monitor":"sampling",)"
                          R"("peak":"","reason":"pending-unreadable","sensors":[],"start":"%1","text":"TEXT"})")
               .arg(startIso)
               .toUtf8();
}

void TestNotifyMessage::body()
{
    QFETCH(NotifyKind, kind);
    QFETCH(AlarmEpisode, episode);
    QFETCH(NotifyEvent, event);
    QFETCH(QByteArray, expected);
    // "TEXT" stands in as the message text, so these rows check each kind's shape and fields, not
    // the wording tested in text().
    const QByteArray body = notifyBody(kind, episode, event, QStringLiteral("Lab 1"), QStringLiteral("TEXT"));
    // Compared as JSON: the order of the keys is not the robot's business.
    QJsonParseError error;
    const QJsonDocument got = QJsonDocument::fromJson(body, &error);
    // On a parse failure, the raw body is printed so the malformed output is visible.
    QVERIFY2(error.error == QJsonParseError::NoError, body.constData());
    QCOMPARE(got, QJsonDocument::fromJson(expected));
}

// A fixed millisecond timestamp and secret make the signature reproducible; signedWebhook_data
// expects the same signature inside its URL.
void TestNotifyMessage::dingTalkSignature()
{
    // Made with Python's hmac and base64 from DingTalk's recipe.
    QCOMPARE(hvi::dingTalkSignature(1700000000000, QStringLiteral("SEC0123456789abcdef")),
             QStringLiteral("TSZbRFUuvaSQaRKUpF970OPCb2/LcQAP3wOvwZIzBZk="));
}

void TestNotifyMessage::signedWebhook_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray hook = "https://oapi.dingtalk.com/robot/send?access_token=abc123";
    // The signature goes into the query percent-encoded: "/" becomes %2F and "=" becomes %3D,
    // after a timestamp parameter holding the same milliseconds.
    QTest::newRow("signed") << "SEC0123456789abcdef"
                            << hook + "&timestamp=1700000000000&sign=TSZbRFUuvaSQaRKUpF970OPCb2%2FLcQAP3wOvwZIzBZk%3D";
    // An empty secret must leave the webhook exactly as given, with no timestamp or sign added.
    QTest::newRow("no secret") << "" << hook;
}

void TestNotifyMessage::signedWebhook()
{
    QFETCH(QString, secret);
    QFETCH(QByteArray, expected);
    const QUrl hook(QStringLiteral("https://oapi.dingtalk.com/robot/send?access_token=abc123"));
    QCOMPARE(hvi::signedWebhook(hook, secret, 1700000000000).toEncoded(), expected);
}

void TestNotifyMessage::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("kinds"); // the targets read, in order
    QTest::addColumn<qint64>("repeatMs");
    QTest::addColumn<QString>("lab");
    QTest::addColumn<int>("problems");

    // Without a [Notify] group: no targets, a 30-minute repeat, an empty lab and no problems.
    QTest::newRow("none") << QByteArray("[Database]\nDriver=QSQLITE\n") << QStringList{} << qint64(30 * 60000)
                          << "" << 0;
    // Targets are ordered by their number as a number, so 2 comes before 10, though 10 sorts first
    // as text; "DingTalk" shows that the kind's case does not matter.
    QTest::newRow("two targets in their numbers' order")
        << QByteArray("[Notify]\nLab=棉检实验室一楼\nRepeatMinutes=5\n"
                      "10\\Webhook=https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=tok-wecom\n10\\Kind=wecom\n"
                      "2\\Webhook=https://oapi.dingtalk.com/robot/send?access_token=tok-ding\n2\\Kind=DingTalk\n"
                      "2\\Secret=SECsecret\n")
        << QStringList{"dingtalk", "wecom"} << qint64(5 * 60000) << "棉检实验室一楼" << 0;
    // A target without a Kind is read as json, and RepeatMinutes=0 gives 0 ms, which the row's
    // name calls never repeated.
    QTest::newRow("json by default, never repeated")
        << QByteArray("[Notify]\nRepeatMinutes=0\n1\\Webhook=http://10.0.0.5:8080/hook/tok-json\n")
        << QStringList{"json"} << qint64(0) << "" << 0;
    // A target with an unknown kind is dropped with one problem, while the next valid target is
    // still read.
    QTest::newRow("unknown kind refused")
        << QByteArray("[Notify]\n1\\Webhook=https://open.feishu.cn/open-apis/bot/v2/hook/tok-feishu\n1\\Kind=slack\n"
                      "2\\Webhook=https://open.feishu.cn/open-apis/bot/v2/hook/tok-feishu\n2\\Kind=feishu\n")
        << QStringList{"feishu"} << qint64(30 * 60000) << "" << 1;
    // A webhook with no scheme and one with ftp are each refused, giving two problems and no
    // targets.
    QTest::newRow("not a URL refused")
        << QByteArray("[Notify]\n1\\Webhook=oapi.dingtalk.com/robot/send?access_token=tok-ding\n1\\Kind=dingtalk\n"
                      "2\\Webhook=ftp://example.org/tok-ftp\n")
        << QStringList{} << qint64(30 * 60000) << "" << 2;
    // A secret on a non-DingTalk target costs one problem but keeps the target; settings() then
    // checks that its secret is empty.
    QTest::newRow("a secret only dingtalk takes")
        << QByteArray("[Notify]\n1\\Webhook=https://qyapi.weixin.qq.com/x?key=tok-wecom\n1\\Kind=wecom\n"
                      "1\\Secret=SECsecret\n")
        << QStringList{"wecom"} << qint64(30 * 60000) << "" << 1;
    // A repeat that is not a number falls back to 30 minutes with one problem.
    QTest::newRow("bad repeat") << QByteArray("[Notify]\nRepeatMinutes=often\n") << QStringList{}
                                << qint64(30 * 60000) << "" << 1;
    // A CA file that does not exist gives one problem and changes nothing else checked here.
    QTest::newRow("missing CA file")
        << QByteArray("[Notify]\nCaFile=/no/such/ca.pem\n") << QStringList{} << qint64(30 * 60000) << "" << 1;
}

void TestNotifyMessage::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, kinds);
    QFETCH(qint64, repeatMs);
    QFETCH(QString, lab);
    QFETCH(int, problems);
    // The temporary directory and its ini file are removed when this row's function returns.
    QTemporaryDir dir;
    const QString path = writeIni(dir, ini);
    QVERIFY(!path.isEmpty());
    const NotifySettings s = readNotifySettings(path);
    QStringList read;
    // Kinds are compared by name in the order read, which is how the numeric ordering above is
    // checked.
    for (const NotifyTarget &t : s.targets)
        read << notifyKindName(t.kind);
    QCOMPARE(read, kinds);
    QCOMPARE(s.repeatMs, repeatMs);
    QCOMPARE(s.lab, lab);
    QCOMPARE(s.problems.size(), problems);
    // Each problem must name the file but must never contain a token ("tok-") or the secret, even
    // when the refused value held one.
    for (const QString &problem : s.problems) {
        QVERIFY2(problem.contains(QStringLiteral("connection.ini")), qPrintable(problem));
        QVERIFY2(!problem.contains(QStringLiteral("tok-")) && !problem.contains(QStringLiteral("SECsecret")),
                 qPrintable(problem));
    }
    // Each target that is kept must keep its whole webhook, token included.
    for (const NotifyTarget &t : s.targets) {
        QVERIFY(t.webhook.toString().contains(QStringLiteral("tok-")));
        // In these rows only DingTalk targets were given a secret, so a secret must be present
        // exactly when the kind is DingTalk.
        QCOMPARE(t.secret.isEmpty(), t.kind != NotifyKind::DingTalk);
    }
}

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(TestNotifyMessage)
#include "tst_notifymessage.moc"
