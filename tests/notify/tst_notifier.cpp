// The remote notification against real receivers on the loopback, over HTTP
// and over HTTPS with a certificate authority of the test's own (trusted
// through CaFile only): every kind of robot gets its message within 2 s of
// an episode's start and end, DingTalk's signature checked by the receiver;
// a receiver that fails or hangs for a while delays nothing on the window's
// thread, and gets the queued messages, in order, once it answers; the log
// names its host once and never a token or the secret; repeats carry the
// episode's current values and stop when it is acknowledged. A robot that
// redirects, trickles or floods its answer never has a message counted as
// delivered that it did not take, nor holds its target; no more than 20
// targets are told; the messages not delivered when the desk closes are
// kept in the history and go out, in order, at the next start.

#include "monitorrecorder.h"
#include "notifymessage.h"
#include "notifytransport.h"
#include "remotenotifier.h"
#include "webhookreceiver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace hvi;
using namespace hvi::test;

// Registers NotifyKind with Qt's meta-type system, so the data-driven tests can use it as a column
// type in QTest::addColumn and read it back with QFETCH.
Q_DECLARE_METATYPE(hvi::NotifyKind)

namespace {

// Markers that are easy to spot, placed in webhook paths and queries. cleanupTestCase and the
// outage test search the captured log lines for them, so any log line that echoes a whole webhook
// address fails.
const QString pathToken = QStringLiteral("PATHTOKEN42");
const QString queryToken = QStringLiteral("QUERYTOKEN42");
// Used twice: as the DingTalk targets' signing key, and in signatureHolds to compute the signature
// the receiver expects.
const QString secret = QStringLiteral("SECsecret0123456789");

// Under Wine, Qt's Schannel client does not trust the test's authority given
// through CaFile: the handshake fails with "The issuer certificate could not
// be found" (SslHandshakeFailedError), also when the server sends the
// authority in its chain. Plain HTTP is checked there in full; HTTPS with
// CaFile on a real Windows is not checked here.
bool tlsWithCaFileFails()
{
#ifdef Q_OS_WIN
    // GetModuleHandleW only looks up a module that is already loaded; ntdll is always present on
    // Windows. The check treats a wine_get_version export in ntdll as the sign of running under
    // Wine.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    // On other systems the HTTPS rows are always expected to pass.
    return false;
#endif
}

// The reason given to QEXPECT_FAIL. With Abort, the row stops at its first failing check, which is
// reported as an expected failure rather than a failure.
const char wineTls[] = "Wine's Schannel: \"The issuer certificate could not be found\" with CaFile";

// Every message of every category, from any thread.
QMutex logMutex;
// Handlers can run on the transport's worker threads as well as the main thread, so every read and
// write of this list holds logMutex.
QStringList logLines;
// Kept so that caught messages still reach Qt's usual output, and so cleanupTestCase can put the
// handler back.
QtMessageHandler previousHandler = nullptr;

void catchAll(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&logMutex);
        logLines << QStringLiteral("%1 %2: %3").arg(int(type)).arg(QLatin1String(context.category), text);
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

// Returns a copy taken under the lock, so callers can iterate over it while other threads keep
// appending.
QStringList logged()
{
    QMutexLocker lock(&logMutex);
    return logLines;
}

// The window thread's longest absence, seen by a timer that should fire
// every 10 ms.
class Probe : public QObject
{
public:
    // Measures how long the thread's event loop goes without serving this timer. A gap well above
    // 10 ms means something blocked that thread.
    Probe()
    {
        // A precise timer keeps the 10 ms interval accurate to the millisecond. A coarser timer
        // could fire late on its own and inflate the gaps measured.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        // Each timeout records the time since the previous one and restarts the clock. For
        // example, firings at 10, 20 and 150 ms give gaps of 10, 10 and 130, so longest becomes
        // 130.
        connect(&m_timer, &QTimer::timeout, this, [this] { longest = std::max(longest, m_since.restart()); });
        // Started here, so the first gap is counted from construction.
        m_since.start();
        m_timer.start();
    }
    // Read by the outage test after the run, which requires it to stay under 100 ms.
    qint64 longest = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

// Forwards every episode signal of the recorder to the notifier. It also gives the notifier a
// callback that reads the recorder's current episode, which is how repeats can carry current
// values. The callback captures the recorder by reference. In every test the recorder is declared
// before the notifier, so it is destroyed after it.
void wire(MonitorRecorder &recorder, RemoteNotifier &notifier)
{
    QObject::connect(&recorder, &MonitorRecorder::episodeStarted, &notifier, &RemoteNotifier::episodeStarted);
    QObject::connect(&recorder, &MonitorRecorder::blindNoticed, &notifier, &RemoteNotifier::blindNoticed);
    QObject::connect(&recorder, &MonitorRecorder::episodeEnded, &notifier, &RemoteNotifier::episodeEnded);
    QObject::connect(&recorder, &MonitorRecorder::episodeAcknowledged, &notifier,
                     &RemoteNotifier::episodeAcknowledged);
    notifier.setCurrentEpisode(
        [&recorder](Monitor monitor, EpisodeKind kind) { return recorder.episode(monitor, kind); });
}

// Shortened timings, so that outages, retries and time-outs play out within a test's few seconds.
// The tests that count an exact number of messages run with repeatMs 0.
NotifySettings quickSettings()
{
    NotifySettings s;
    s.lab = QStringLiteral("Lab 1");
    s.repeatMs = 0;
    // A whole request, connection to last byte: under Wine the first ones
    // on the loopback take several hundred milliseconds.
    s.timeoutMs = 1000;
    // Back-off between attempts of 100 to 400 ms, so several attempts fail while a receiver is
    // down for about a second.
    s.retryMinMs = 100;
    s.retryMaxMs = 400;
    // With no test authority directory, caFile stays empty. Otherwise it names ca.pem in that
    // directory, the authority that the HTTPS receiver's certificate is checked against.
    s.caFile = testCaDirectory().isEmpty() ? QString() : QDir(testCaDirectory()).filePath(QStringLiteral("ca.pem"));
    return s;
}

// One monitoring tick in which the pool is over its limit of "210". The value strings pass
// unchanged into the messages, for example "Value 215, limit 210". A tickDone without a breached
// call before it ends the episode.
void poolBreachTick(MonitorRecorder &recorder, const QString &value)
{
    recorder.breached(Monitor::Pool, value, QStringLiteral("210"));
    recorder.tickDone(Monitor::Pool);
}

// The message text of a body of any kind.
QString textOf(NotifyKind kind, const QJsonObject &body)
{
    // Each kind nests the text differently: DingTalk and WeCom under text.content, Feishu under
    // content.text, and Json as a top-level "text" string.
    switch (kind) {
    case NotifyKind::DingTalk:
    case NotifyKind::WeCom:
        return body.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
    case NotifyKind::Feishu:
        return body.value(QStringLiteral("content")).toObject().value(QStringLiteral("text")).toString();
    case NotifyKind::Json:
        // Json falls through to the read after the switch, which also serves any value the switch
        // does not name.
        break;
    }
    return body.value(QStringLiteral("text")).toString();
}

QJsonObject bodyOf(const WebhookReceiver::Request &request)
{
    // A body that is not a JSON object gives an empty object. Every value then reads as an empty
    // string, so the comparisons that follow fail instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

// The receiver's check of a signed DingTalk request.
bool signatureHolds(const QByteArray &target, QString *why)
{
    const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyEncoded));
    const QString stamp = query.queryItemValue(QStringLiteral("timestamp"));
    const QByteArray sign =
        QByteArray::fromPercentEncoding(query.queryItemValue(QStringLiteral("sign"), QUrl::FullyEncoded).toLatin1());
    // The expected signature: HMAC-SHA256 keyed by the secret, over the timestamp, a newline and
    // the secret, then base64-encoded.
    const QByteArray expected = QMessageAuthenticationCode::hash(stamp.toLatin1() + '\n' + secret.toUtf8(),
                                                                 secret.toUtf8(), QCryptographicHash::Sha256)
                                    .toBase64();
    // Signing must only add parameters; the robot's own access_token has to reach the receiver
    // unchanged.
    if (query.queryItemValue(QStringLiteral("access_token")) != queryToken) {
        *why = QStringLiteral("token lost: ") + QString::fromLatin1(target);
        return false;
    }
    // The timestamp is taken as milliseconds since the epoch and must be within 60 s of the
    // receiver's clock. A missing or non-numeric stamp reads as 0, lies far outside that window,
    // and fails.
    if (std::abs(stamp.toLongLong() - QDateTime::currentMSecsSinceEpoch()) > 60000) {
        *why = QStringLiteral("timestamp off: ") + stamp;
        return false;
    }
    // Both sides are compared as base64 text, after the sign parameter's percent-encoding has been
    // removed.
    if (sign != expected) {
        *why = QStringLiteral("sign %1, expected %2").arg(QString::fromLatin1(sign), QString::fromLatin1(expected));
        return false;
    }
    return true;
}

} // namespace

// Each test runs real HTTP or HTTPS receivers on the loopback and drives a MonitorRecorder or a
// ThreadedTransport directly. All Qt log output is captured for the checks on what is logged.
class TestNotifier : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Installed once for the whole run, so every message of every test function, from any thread,
    // passes through catchAll.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void startAndEndArriveWithinTwoSeconds_data();
    void startAndEndArriveWithinTwoSeconds();
    void blindMonitorIsToldOnceNoticed();
    void outageDelaysNothingAndQueuedMessagesArrive_data();
    void outageDelaysNothingAndQueuedMessagesArrive();
    void repeatsStopWhenAcknowledged();
    void fullQueueDropsTheOldest();
    void answersAreJudged_data();
    void answersAreJudged();
    void noMoreThanTwentyTargets();
    void undeliveredAreKeptForTheNextStart();
};

void TestNotifier::initTestCase()
{
    previousHandler = qInstallMessageHandler(catchAll);
}

// The handler is restored before the lines are read, so later output no longer adds to the list.
// init clears the list before each test function, so this sees the lines logged since the last
// init. The literal parameter name access_token must not appear either, so a log line showing a
// query string fails even without its value.
void TestNotifier::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    const QStringList all = logged();
    for (const QString &line : all) {
        QVERIFY2(!line.contains(pathToken) && !line.contains(queryToken) && !line.contains(secret)
                     && !line.contains(QStringLiteral("access_token")),
                 qPrintable(line));
    }
}

void TestNotifier::init()
{
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

// Covers every kind over plain HTTP and over HTTPS; only DingTalk rows are signed, once over each
// scheme.
void TestNotifier::startAndEndArriveWithinTwoSeconds_data()
{
    QTest::addColumn<NotifyKind>("kind");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("withSecret");

    QTest::newRow("dingtalk, signed, http") << NotifyKind::DingTalk << false << true;
    QTest::newRow("dingtalk, signed, https") << NotifyKind::DingTalk << true << true;
    QTest::newRow("dingtalk, unsigned, https") << NotifyKind::DingTalk << true << false;
    QTest::newRow("wecom, https") << NotifyKind::WeCom << true << false;
    QTest::newRow("wecom, http") << NotifyKind::WeCom << false << false;
    QTest::newRow("feishu, https") << NotifyKind::Feishu << true << false;
    QTest::newRow("feishu, http") << NotifyKind::Feishu << false << false;
    QTest::newRow("json, http") << NotifyKind::Json << false << false;
    QTest::newRow("json, https") << NotifyKind::Json << true << false;
}

void TestNotifier::startAndEndArriveWithinTwoSeconds()
{
    QFETCH(NotifyKind, kind);
    QFETCH(bool, tls);
    QFETCH(bool, withSecret);
    // testServerTls yields nothing when no test authority was made; the HTTPS rows are then
    // skipped, not failed.
    const std::optional<QSslConfiguration> serverTls = tls ? testServerTls() : std::nullopt;
    if (tls && !serverTls)
        QSKIP("no test certificate authority (HVI_TEST_CA_DIR, made by make-test-ca.sh)");

    WebhookReceiver receiver;
    QVERIFY(receiver.listen(serverTls));
    NotifySettings settings = quickSettings();
    // Both markers sit in the hook address: one in the path, one in the query.
    const QString hook = QStringLiteral("/robot/%1/send?access_token=%2").arg(pathToken, queryToken);
    settings.targets = {{receiver.url(hook), kind, withSecret ? secret : QString()}};
    MonitorRecorder recorder;
    // The notifier owns its transport, built from the same settings. Sending happens on the
    // transport's thread.
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);

    QElapsedTimer clock;
    clock.start();
    poolBreachTick(recorder, QStringLiteral("215"));
    if (tls && tlsWithCaFileFails())
        QEXPECT_FAIL("", wineTls, Abort);
    // Polls, serving the event loop, for up to 2000 ms. On failure it shows the TLS errors the
    // receiver saw.
    QTRY_VERIFY2_WITH_TIMEOUT(receiver.answered.size() == 1, qPrintable(receiver.tlsErrors.join('\n')), 2000);
    const qint64 startArrived = clock.elapsed();
    clock.restart();
    // With no breached call in this tick, the pool is back within its limit and the episode ends;
    // the timer then measures how long the end message takes.
    recorder.tickDone(Monitor::Pool); // no breach: the episode ends
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 2, 2000);
    const qint64 endArrived = clock.elapsed();
    qInfo("start arrived after %lld ms, end after %lld ms", startArrived, endArrived);

    for (qsizetype i = 0; i < receiver.answered.size(); ++i) {
        const WebhookReceiver::Request &r = receiver.answered.at(i);
        // The original path and query must still lead the target, so anything the notifier adds,
        // such as timestamp and sign, is only appended after them.
        QVERIFY2(r.target.startsWith(("/robot/" + pathToken + "/send?access_token=" + queryToken).toLatin1()),
                 r.target.constData());
        if (kind == NotifyKind::DingTalk && withSecret) {
            QString why;
            QVERIFY2(signatureHolds(r.target, &why), qPrintable(why));
        } else {
            QVERIFY2(!r.target.contains("sign="), r.target.constData());
        }
        const QJsonObject body = bodyOf(r);
        const QString text = textOf(kind, body);
        QVERIFY2(text.startsWith(QStringLiteral("Lab 1: pool breach ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Value 215, limit 210")), qPrintable(text));
        // The first message is the start and reads "since ..."; the second is the end and reads
        // "over at ...".
        QVERIFY2(text.contains(i == 0 ? QStringLiteral(" since ") : QStringLiteral(" over at ")), qPrintable(text));
        if (kind == NotifyKind::Json) {
            QCOMPARE(body.value(QStringLiteral("event")).toString(), i == 0 ? "start" : "end");
            QCOMPARE(body.value(QStringLiteral("monitor")).toString(), "pool");
            QCOMPARE(body.value(QStringLiteral("kind")).toString(), "breach");
            QCOMPARE(body.value(QStringLiteral("last")).toString(), "215");
            QCOMPARE(body.value(QStringLiteral("limit")).toString(), "210");
            // A start message carries a null "end", and an end message a real value.
            QCOMPARE(body.value(QStringLiteral("end")).isNull(), i == 0);
        } else if (kind == NotifyKind::Feishu) {
            QCOMPARE(body.value(QStringLiteral("msg_type")).toString(), "text");
        } else {
            QCOMPARE(body.value(QStringLiteral("msgtype")).toString(), "text");
        }
    }
    // The receiver turned no request away, so each message arrived on its first attempt.
    QCOMPARE(receiver.refused, 0);
    const QStringList lines = logged();
    // A delivery that goes smoothly logs nothing under the hvi.notify category.
    QVERIFY2(std::none_of(lines.cbegin(), lines.cend(),
                          [](const QString &l) { return l.contains(QStringLiteral("hvi.notify")); }),
             qPrintable(lines.join('\n')));
}

void TestNotifier::blindMonitorIsToldOnceNoticed()
{
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    NotifySettings settings = quickSettings();
    settings.targets = {{receiver.url(QStringLiteral("/hook")), NotifyKind::Json, {}}};
    MonitorRecorder recorder;
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);

    // A non-ASCII reading the monitor cannot use as a number, fed as the sampling value on each
    // tick; the limit "32" is given alongside.
    const QString failed = QString::fromUtf8("失败");
    // One tick short of MonitorRecorder::blindTicks: a monitor blind for fewer ticks than that is
    // not reported.
    for (int tick = 1; tick < MonitorRecorder::blindTicks; ++tick)
        recorder.samplingShown(failed, QStringLiteral("32"));
    // Gives a message sent too early time to arrive before the count is checked.
    QTest::qWait(300);
    QCOMPARE(receiver.answered.size(), 0); // blind for a tick or two: not told
    // This tick reaches blindTicks in a row, so the blind episode starts and is told.
    recorder.samplingShown(failed, QStringLiteral("32"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 1, 2000);
    // A readable value ends the blind episode, which is told as an "end".
    recorder.samplingShown(QStringLiteral("20"), QStringLiteral("32"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 2, 2000);
    const QJsonObject start = bodyOf(receiver.answered.at(0));
    const QJsonObject end = bodyOf(receiver.answered.at(1));
    QCOMPARE(start.value(QStringLiteral("kind")).toString(), "blind");
    QCOMPARE(start.value(QStringLiteral("monitor")).toString(), "sampling");
    QCOMPARE(start.value(QStringLiteral("event")).toString(), "start");
    QCOMPARE(start.value(QStringLiteral("reason")).toString(), "pending-unreadable");
    QCOMPARE(end.value(QStringLiteral("event")).toString(), "end");
    // Blind again, then the desk closes: the episode is not over, and no
    // "end" says it is.
    for (int tick = 0; tick < MonitorRecorder::blindTicks; ++tick)
        recorder.samplingShown(failed, QStringLiteral("32"));
    // The third message is the start of the new blind episode.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 3, 2000);
    recorder.deskClosing();
    QTest::qWait(300);
    // After deskClosing nothing more arrives: the open episode gets no "end".
    QCOMPARE(receiver.answered.size(), 3);
}

void TestNotifier::outageDelaysNothingAndQueuedMessagesArrive_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("tls");
    QTest::newRow("500, http") << int(WebhookReceiver::Mode::Fail) << false;
    QTest::newRow("hangs, http") << int(WebhookReceiver::Mode::Hang) << false;
    QTest::newRow("hangs, https") << int(WebhookReceiver::Mode::Hang) << true;
}

void TestNotifier::outageDelaysNothingAndQueuedMessagesArrive()
{
    QFETCH(int, mode);
    QFETCH(bool, tls);
    const std::optional<QSslConfiguration> serverTls = tls ? testServerTls() : std::nullopt;
    if (tls && !serverTls)
        QSKIP("no test certificate authority (HVI_TEST_CA_DIR, made by make-test-ca.sh)");
    // Two robots down at once (one receiver, two paths): a plain one, whose
    // bodies show the order, and a signed DingTalk one, whose secret must
    // stay out of the log.
    WebhookReceiver receiver;
    QVERIFY(receiver.listen(serverTls));
    receiver.setMode(WebhookReceiver::Mode(mode));
    NotifySettings settings = quickSettings();
    settings.targets = {
        {receiver.url(QStringLiteral("/hook/%1?key=%2").arg(pathToken, queryToken)), NotifyKind::Json, {}},
        {receiver.url(QStringLiteral("/robot/send?access_token=%1").arg(queryToken)), NotifyKind::DingTalk, secret}};
    MonitorRecorder recorder;
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);

    // The window's thread goes on ticking through the outage: four episodes,
    // eight messages for each robot. The outage lasts about 1.5 s, and stands
    // for a longer one: the time-out (1 s) and the back-off (100 to 400 ms)
    // are shortened with it, so that attempts fail meanwhile.
    Probe probe;
    // Each episode waits 150 ms, ends, and waits 150 ms more. Four episodes take 1200 ms; with the
    // 300 ms wait that follows, the outage lasts about 1.5 s.
    const int episodes = 4;
    for (int i = 0; i < episodes; ++i) {
        // Each episode breaches with its own value (211, 212, 213, 214), so the bodies show the
        // order they arrive in.
        poolBreachTick(recorder, QString::number(211 + i));
        QTest::qWait(150);
        recorder.tickDone(Monitor::Pool);
        QTest::qWait(150);
    }
    QTest::qWait(300);
    if (tls && tlsWithCaFileFails())
        QEXPECT_FAIL("", wineTls, Abort);
    // Attempts were made and turned away during the outage; messages were not simply held back.
    QVERIFY(receiver.refused > 0);
    QCOMPARE(receiver.answered.size(), 0);
    receiver.setMode(WebhookReceiver::Mode::Answer);
    // 4 × episodes = 16: two robots, each told a start and an end for four episodes, all within 5
    // s once the receiver answers.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 4 * episodes, 5000);
    // Sending, failing and backing off all stayed off the window's thread: its timer never missed
    // more than 100 ms.
    QVERIFY2(probe.longest < 100, qPrintable(QStringLiteral("the window's thread was away %1 ms").arg(probe.longest)));

    // In order, none lost, none twice.
    QList<WebhookReceiver::Request> plain;
    QList<WebhookReceiver::Request> ding;
    for (const WebhookReceiver::Request &r : std::as_const(receiver.answered))
        (r.target.startsWith("/hook/") ? plain : ding).append(r);
    QCOMPARE(plain.size(), 2 * episodes);
    QCOMPARE(ding.size(), 2 * episodes);
    for (int i = 0; i < 2 * episodes; ++i) {
        const QJsonObject body = bodyOf(plain.at(i));
        QCOMPARE(body.value(QStringLiteral("event")).toString(), i % 2 == 0 ? "start" : "end");
        // Two messages per episode, so i / 2 selects the episode: i = 0 and 1 give 211, i = 2 and
        // 3 give 212.
        QCOMPARE(body.value(QStringLiteral("last")).toString(), QString::number(211 + i / 2));
        // The DingTalk robot gets the same text as the plain one, wrapped as text.content.
        QCOMPARE(bodyOf(ding.at(i)).value(QStringLiteral("text")).toObject().value(QStringLiteral("content")),
                 body.value(QStringLiteral("text")));
        QString why;
        // Every delivered DingTalk request must carry a valid signature with a timestamp within 60
        // s of arrival, including those that went out only after the outage.
        QVERIFY2(signatureHolds(ding.at(i).target, &why), qPrintable(why));
    }

    // Each robot's outage logged once, with its host, and its end.
    const QStringList lines = logged();
    const auto count = [&lines](const QString &words) {
        return std::count_if(lines.cbegin(), lines.cend(), [&words](const QString &l) { return l.contains(words); });
    };
    // Exactly two: one outage line per robot, not one per failed attempt, and naming the host
    // only.
    QVERIFY2(count(QStringLiteral("cannot notify 127.0.0.1")) == 2, qPrintable(lines.join('\n')));
    QVERIFY2(count(QStringLiteral("notifying 127.0.0.1 works again")) == 2, qPrintable(lines.join('\n')));
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(pathToken) && !line.contains(queryToken) && !line.contains(secret),
                 qPrintable(line));
    }
}

void TestNotifier::repeatsStopWhenAcknowledged()
{
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    NotifySettings settings = quickSettings();
    // Repeats every 300 ms while the episode is unacknowledged.
    settings.repeatMs = 300; // RepeatMinutes, shortened for the test
    settings.targets = {{receiver.url(QStringLiteral("/hook")), NotifyKind::Json, {}}};
    MonitorRecorder recorder;
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);
    // Records every history row the recorder emits; the last one carries the acknowledgement.
    QSignalSpy rows(&recorder, &MonitorRecorder::episodeRecorded);

    poolBreachTick(recorder, QStringLiteral("215"));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 1, 2000);
    // Still in breach, now at 230: the same episode goes on, with a new last value and peak.
    poolBreachTick(recorder, QStringLiteral("230"));
    QTRY_VERIFY_WITH_TIMEOUT(receiver.answered.size() >= 3, 2000);
    QVERIFY(notifier.repeating(Monitor::Pool, EpisodeKind::Breach));
    // A repeat tells the episode as it stands now.
    const QJsonObject repeat = bodyOf(receiver.answered.at(2));
    // The third message is a repeat that reads the current episode through the callback set in
    // wire, so it reports 230 as both last and peak.
    QCOMPARE(repeat.value(QStringLiteral("event")).toString(), "repeat");
    QCOMPARE(repeat.value(QStringLiteral("last")).toString(), "230");
    QCOMPARE(repeat.value(QStringLiteral("peak")).toString(), "230");

    // Acknowledging returns the number of episodes it applied to. A second call finds none left
    // unacknowledged and returns 0.
    QCOMPARE(recorder.acknowledge(QStringLiteral("alice")), 1);
    QCOMPARE(recorder.acknowledge(QStringLiteral("bob")), 0); // once
    QVERIFY(!notifier.repeating(Monitor::Pool, EpisodeKind::Breach));
    QVERIFY(!recorder.unacknowledged());
    // In the history: a row of the episode that carries who and when.
    const std::optional<AlarmEpisode> row = episodeOf(rows.last().at(0).value<HistoryEvent>());
    QVERIFY(row);
    QVERIFY(row->ongoing());
    QCOMPARE(row->acknowledgedBy, QStringLiteral("alice"));
    QVERIFY(row->acknowledged.isValid());
    // The acknowledgement is itself sent out as an "acknowledged" event naming who acknowledged.
    QTRY_VERIFY_WITH_TIMEOUT(bodyOf(receiver.answered.last()).value(QStringLiteral("event")).toString()
                                 == QLatin1String("acknowledged"),
                             2000);
    QCOMPARE(bodyOf(receiver.answered.last()).value(QStringLiteral("acknowledgedBy")).toString(), "alice");
    const qsizetype told = receiver.answered.size();
    // The breach goes on: no more repeats.
    poolBreachTick(recorder, QStringLiteral("240"));
    // Three repeat intervals, 900 ms, with the breach still on: a repeat that was still due would
    // have arrived by now.
    QTest::qWait(3 * 300);
    QCOMPARE(receiver.answered.size(), told);
    // Its end is still told.
    recorder.tickDone(Monitor::Pool);
    // Acknowledging stops repeats, but the end is still told exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), told + 1, 2000);
    const QJsonObject end = bodyOf(receiver.answered.last());
    QCOMPARE(end.value(QStringLiteral("event")).toString(), "end");
    // The end message keeps the acknowledgement on the episode.
    QCOMPARE(end.value(QStringLiteral("acknowledgedBy")).toString(), "alice");
    // The next breach is a new episode, repeated again.
    poolBreachTick(recorder, QStringLiteral("215"));
    // A new breach after the end is a fresh, unacknowledged episode, so repeating starts again.
    QVERIFY(notifier.repeating(Monitor::Pool, EpisodeKind::Breach));
}

void TestNotifier::fullQueueDropsTheOldest()
{
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    receiver.setMode(WebhookReceiver::Mode::Fail);
    NotifySettings settings = quickSettings();
    // At most three messages wait per target; a fourth pushes out the oldest one waiting.
    settings.queueLimit = 3;
    settings.targets = {{receiver.url(QStringLiteral("/hook")), NotifyKind::Json, {}}};
    MonitorRecorder recorder;
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);

    // Five episodes give ten messages: start and end for 211 up to 215.
    for (int i = 0; i < 5; ++i) {
        poolBreachTick(recorder, QString::number(211 + i));
        recorder.tickDone(Monitor::Pool);
    }
    // Waits until an attempt has failed, so the first message is known to be in flight before the
    // receiver answers again.
    QTRY_VERIFY_WITH_TIMEOUT(receiver.refused > 0, 2000);
    receiver.setMode(WebhookReceiver::Mode::Answer);
    // The first message (in flight when the queue filled) and the newest two.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 3, 3000);
    QTest::qWait(300);
    QCOMPARE(receiver.answered.size(), 3);
    QStringList got;
    for (const WebhookReceiver::Request &r : std::as_const(receiver.answered)) {
        const QJsonObject body = bodyOf(r);
        got << body.value(QStringLiteral("event")).toString() + QLatin1Char(' ')
                   + body.value(QStringLiteral("last")).toString();
    }
    // The message in flight is not part of the queue and survives. Of the rest, only the newest
    // fit: the queue ends with "end 214", "start 215", "end 215". The test expects three messages
    // in all, so of those only the newest two follow "start 211".
    QCOMPARE(got, (QStringList{"start 211", "start 215", "end 215"}));
    // 7 = 10 messages − 1 in flight − the 2 delivered from the queue.
    QTRY_VERIFY_WITH_TIMEOUT(logged().join('\n').contains(QStringLiteral("7 messages dropped meanwhile")), 1000);
}

void TestNotifier::answersAreJudged_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");      // of a redirect
    QTest::addColumn<QByteArray>("location"); // SELF: the receiver's own http://host:port
    QTest::addColumn<bool>("delivered");  // taken at /moved, as a POST with the body
    QTest::addColumn<int>("kept");        // messages still waiting when the sending stops
    QTest::addColumn<QString>("logLine"); // in the one line of hvi.notify; empty: none

    const int redirect = int(WebhookReceiver::Mode::Redirect);
    const QByteArray elsewhere = "http://robot.elsewhere.example/robot/send?access_token=QUERYTOKEN42";
    // 301, 302 and 303 to another host are not followed, and the message stays queued for a retry.
    for (int status : {301, 302, 303}) {
        QTest::addRow("%d", status)
            << redirect << status << elsewhere << false << 1
            << QStringLiteral("cannot notify 127.0.0.1 (target 7): HTTP %1, moved to robot.elsewhere.example: not "
                              "followed")
                   .arg(status);
    }
    // A 301 is not followed even when it points back to the same host.
    QTest::newRow("301, relative") << redirect << 301 << QByteArray("/moved/hook") << false << 1
                                   << QStringLiteral("HTTP 301, moved to 127.0.0.1: not followed");
    // 307 and 308 are followed; the message arrives at /moved/ as a POST with the same body, and
    // nothing is left waiting.
    QTest::newRow("307, relative") << redirect << 307 << QByteArray("/moved/hook?key=QUERYTOKEN42") << true << 0
                                   << QString();
    QTest::newRow("308, absolute") << redirect << 308 << QByteArray("SELF/moved/hook") << true << 0 << QString();
    // A redirect to a non-http scheme is refused and the message is kept.
    QTest::newRow("307 to a file") << redirect << 307 << QByteArray("file:///etc/passwd") << false << 1
                                   << QStringLiteral("HTTP 307 to a file: address, which is not an http or https "
                                                     "address: not followed");
    // /again redirects again each time; the chain is given up after three redirects and the
    // message is kept.
    QTest::newRow("307 to itself") << redirect << 307 << QByteArray("/again") << false << 1
                                   << QStringLiteral("HTTP 307 to 127.0.0.1, after 3 redirects already");
    // Qt's own transfer time-out would start again at each byte.
    QTest::newRow("trickles") << int(WebhookReceiver::Mode::Trickle) << 0 << QByteArray() << false << 1
                              << QStringLiteral("cannot notify 127.0.0.1 (target 7): no whole answer within 1.5 s");
    // An oversized 200 answer, with or without a declared length, counts as a refused message and
    // is not kept for a retry: kept is 0.
    QTest::newRow("200 MB, announced") << int(WebhookReceiver::Mode::Huge) << 0 << QByteArray() << false << 0
                                       << QStringLiteral("127.0.0.1 (target 7) refused a message: HTTP 200 with an "
                                                         "answer longer than 64 KiB");
    QTest::newRow("200 MB, unannounced") << int(WebhookReceiver::Mode::HugeUnannounced) << 0 << QByteArray() << false
                                         << 0
                                         << QStringLiteral("127.0.0.1 (target 7) refused a message: HTTP 200 with "
                                                           "an answer longer than 64 KiB");
    // A 500 logs the status and keeps the message for a retry.
    QTest::newRow("500") << int(WebhookReceiver::Mode::Fail) << 0 << QByteArray() << false << 1
                         << QStringLiteral("cannot notify 127.0.0.1 (target 7): InternalServerError, HTTP 500");
    // A plain 200 delivers the message, logs nothing and leaves nothing behind.
    QTest::newRow("200") << int(WebhookReceiver::Mode::Answer) << 0 << QByteArray() << false << 0 << QString();
}

void TestNotifier::answersAreJudged()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(bool, delivered);
    QFETCH(int, kept);
    QFETCH(QString, logLine);

    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    receiver.setMode(WebhookReceiver::Mode(mode));
    // The delay between pieces of a trickled answer.
    receiver.trickleMs = 200;
    const QByteArray self = receiver.url(QString()).toEncoded();
    // SELF becomes the receiver's own scheme, host and port, so a 308 to "SELF/moved/hook" points
    // back to this receiver with an absolute address.
    receiver.setRedirect(status, QByteArray(location).replace("SELF", self));
    NotifySettings settings = quickSettings();
    settings.timeoutMs = 1500;
    // A back-off of 60 s means only one attempt happens within the test. What stays queued is then
    // exactly what stop returns.
    settings.retryMinMs = 60000; // one attempt in the test's time
    settings.retryMaxMs = 60000;
    // The fourth field, 7, is the target's number as shown in the log lines.
    settings.targets = {{receiver.url(QStringLiteral("/hook/%1?key=%2").arg(pathToken, queryToken)), NotifyKind::Json,
                         {}, 7}};
    // Exercises the transport directly, without a notifier or recorder, with a single message.
    ThreadedTransport transport(settings);
    const QByteArray body = R"({"text":"Lab 1: pool breach"})";
    QElapsedTimer clock;
    clock.start();
    transport.enqueue({body});

    // Only lines of the hvi.notify category count; other output, such as the test's own qInfo
    // lines, is ignored.
    const auto notifyLines = [] {
        QStringList lines;
        for (const QString &line : logged()) {
            if (line.contains(QLatin1String("hvi.notify")))
                lines << line;
        }
        return lines;
    };
    if (delivered) {
        QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 1, 3000);
        QCOMPARE(receiver.answered.first().method, "POST");
        QCOMPARE(receiver.answered.first().body, body);
        QVERIFY(receiver.answered.first().target.startsWith("/moved/"));
    } else if (mode == int(WebhookReceiver::Mode::Answer)) {
        QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 1, 3000);
    } else {
        // For failures, waits up to 4 s for the transport's one log line about the attempt.
        QTRY_VERIFY_WITH_TIMEOUT(!notifyLines().isEmpty(), 4000);
    }
    const qint64 took = clock.elapsed();
    QTest::qWait(300); // nothing more comes
    const QStringList lines = notifyLines();
    for (const QString &line : lines)
        qInfo("%lld ms: %s", took, qPrintable(line));
    if (logLine.isEmpty()) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(logLine), qPrintable(lines.first()));
    }
    // A failed attempt must not have reached the receiver's list of answered requests.
    if (!delivered && mode != int(WebhookReceiver::Mode::Answer))
        QCOMPARE(receiver.answered.size(), 0);
    // The whole request is bounded, however the robot answers; a flood is
    // cut off early (what was sent meanwhile is mostly in the loopback's
    // socket buffers).
    QVERIFY2(took < settings.timeoutMs + 1000, qPrintable(QString::number(took)));
    // The huge rows offer 200 MB; less than 64 MiB sent shows the transport stopped reading early
    // rather than taking it all.
    QVERIFY2(receiver.bodyBytesSent < 64 * 1024 * 1024, qPrintable(QString::number(receiver.bodyBytesSent)));

    bool ended = false;
    // Stopping waits up to 1000 ms for the worker to finish and returns the messages still
    // waiting; ended reports whether it finished in time.
    const QList<PendingNotice> left = transport.stop(1000, &ended);
    QVERIFY(ended);
    QCOMPARE(left.size(), kept);
    if (kept > 0) {
        QCOMPARE(left.first().body, body);
        // The returned notice names its target by index into the transport's target list (0 here),
        // not by the number 7 shown in the log.
        QCOMPARE(left.first().target, 0);
    }
}

void TestNotifier::noMoreThanTwentyTargets()
{
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    NotifySettings settings = quickSettings();
    // Twenty requests at once: a long time-out keeps the slow ones from being given up on.
    settings.timeoutMs = 10000; // twenty at once, under Wine too: none given up on
    for (int n = 1; n <= 25; ++n)
        settings.targets.append({receiver.url(QStringLiteral("/t%1").arg(n)), NotifyKind::Json, {}, n});
    // Returns true when it cut the list, and false when called again on a list already at
    // maxNotifyTargets.
    QVERIFY(limitNotifyTargets(settings));
    QCOMPARE(settings.targets.size(), maxNotifyTargets);
    QVERIFY(!limitNotifyTargets(settings));
    QStringList lines = logged();
    // Cutting the list logs exactly one line, naming each target left out by its number.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("hvi.notify: [Notify] names 25 targets; only the first 20 are told, "
                                                   "the other 5 are left out (numbers 21, 22, 23, 24, 25)")),
             qPrintable(lines.first()));

    // A transport given more than 20 sends to 20 all the same.
    NotifySettings many = settings;
    // Restores targets 21 to 25 in a copy, for the transport only; the notifier keeps the 20.
    for (int n = 21; n <= 25; ++n)
        many.targets.append({receiver.url(QStringLiteral("/t%1").arg(n)), NotifyKind::Json, {}, n});
    MonitorRecorder recorder;
    // The notifier gets the cut settings, the transport the full 25, so the limit must hold in the
    // transport as well.
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(many));
    wire(recorder, notifier);
    poolBreachTick(recorder, QStringLiteral("215"));
    // Exactly twenty arrive, and after 300 ms more still twenty.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.answered.size(), 20, 10000);
    QTest::qWait(300);
    QCOMPARE(receiver.answered.size(), 20);
    QStringList paths;
    for (const WebhookReceiver::Request &r : std::as_const(receiver.answered))
        paths << QString::fromLatin1(r.target);
    // Concurrent targets finish in any order, so both lists are sorted the same way before
    // comparing.
    paths.sort();
    QStringList expected;
    for (int n = 1; n <= 20; ++n)
        expected << QStringLiteral("/t%1").arg(n);
    expected.sort();
    QCOMPARE(paths, expected);
}

void TestNotifier::undeliveredAreKeptForTheNextStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The event history's database file, inside the temporary directory; both runs use the same
    // path.
    const QString historyPath = dir.filePath(QStringLiteral("events.db"));
    WebhookReceiver receiver;
    QVERIFY(receiver.listen());
    // Every request hangs, so nothing is delivered in the first run.
    receiver.setMode(WebhookReceiver::Mode::Hang);
    NotifySettings settings = quickSettings();
    settings.timeoutMs = 60000; // each target's first request hangs at the close
    settings.targets = {{receiver.url(QStringLiteral("/json")), NotifyKind::Json, {}, 3},
                        {receiver.url(QStringLiteral("/ding?access_token=%1").arg(queryToken)), NotifyKind::DingTalk,
                         secret, 5}};
    const int episodes = 3;
    QList<UnsentMessage> unsent;
    {
        // The history, recorder and notifier all live inside this block, so the first run has
        // ended completely before the next start reads the file.
        EventHistory history(historyPath);
        MonitorRecorder recorder;
        RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
        wire(recorder, notifier);
        for (int i = 0; i < episodes; ++i) {
            poolBreachTick(recorder, QString::number(211 + i));
            recorder.tickDone(Monitor::Pool);
        }
        // Each target's first request has reached the receiver and hangs.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.refused, 2, 2000);
        QElapsedTimer clock;
        clock.start();
        // Stopping does not wait out the hanging requests: it returns within 500 ms with
        // everything not delivered.
        unsent = notifier.stop(500);
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        // 12 = 2 targets × 2 messages × 3 episodes, including the two requests that were hanging.
        QCOMPARE(unsent.size(), 2 * 2 * episodes);
        // Nothing goes out after the stop.
        poolBreachTick(recorder, QStringLiteral("300"));
        // Besides them: one made more than a day ago, and one for a target
        // that the next start no longer has.
        const QDateTime now = QDateTime::currentDateTime();
        QList<UnsentMessage> kept = unsent;
        // Inserted second, stamped 25 hours ago, for target 3 with kind "json": the next start
        // should drop it as older than a day.
        kept.insert(1, {3, QStringLiteral("json"), R"({"text":"old"})", now.addSecs(-25 * 3600)});
        // Target number 9 is not among the configured targets, so the next start should drop it.
        kept.append({9, QStringLiteral("json"), R"({"text":"gone"})", now});
        history.keepUnsent(kept);
        // finish waits up to 2000 ms for the history to be written out.
        QVERIFY(history.finish(2000));
    }
    QCOMPARE(receiver.refused, 2);

    // The next start.
    QList<UnsentMessage> taken;
    QString error;
    QVERIFY2(takeUnsentMessages(historyPath, &taken, &error), qPrintable(error));
    // Taking returns all 14, the old and orphaned ones too; dropping them is left to resend.
    QCOMPARE(taken.size(), unsent.size() + 2);
    // The first message is unchanged, so the insert at index 1 did not shift it.
    QCOMPARE(taken.at(0), unsent.at(0));
    QList<UnsentMessage> again;
    // Taking removes the messages from the history, so a second start cannot send them twice.
    QVERIFY2(takeUnsentMessages(historyPath, &again, &error), qPrintable(error));
    QCOMPARE(again.size(), 0); // taken once
    QList<HistoryEvent> events;
    HistoryQuery query;
    query.path = historyPath;
    // The history file still reads as an ordinary history after the unsent messages were kept and
    // taken.
    QVERIFY2(readHistory(query, &events, &error), qPrintable(error)); // readers as before

    WebhookReceiver later;
    QVERIFY(later.listen());
    // The same targets, moved to a receiver that answers; only the port changes.
    for (NotifyTarget &target : settings.targets)
        target.webhook.setPort(later.url(QString()).port());
    init();
    MonitorRecorder recorder;
    RemoteNotifier notifier(settings, std::make_unique<ThreadedTransport>(settings));
    wire(recorder, notifier);
    notifier.resend(taken);
    poolBreachTick(recorder, QStringLiteral("400")); // a new message goes after them
    // 14 = 2 targets × (6 resent + 1 new start). The old and orphaned messages are not among them.
    QTRY_COMPARE_WITH_TIMEOUT(later.answered.size(), 2 * (2 * episodes + 1), 20000);
    QTest::qWait(300);
    QCOMPARE(later.answered.size(), 2 * (2 * episodes + 1));
    QStringList json;
    QStringList ding;
    for (const WebhookReceiver::Request &r : std::as_const(later.answered)) {
        const QJsonObject body = bodyOf(r);
        if (r.target.startsWith("/json")) {
            json << body.value(QStringLiteral("event")).toString() + QLatin1Char(' ')
                        + body.value(QStringLiteral("last")).toString();
        } else {
            ding << body.value(QStringLiteral("text")).toObject().value(QStringLiteral("content")).toString();
            QString why;
            // Each resent DingTalk message must pass the 60 s timestamp check, so it is signed
            // again when sent.
            QVERIFY2(signatureHolds(r.target, &why), qPrintable(why)); // signed afresh
        }
    }
    // Per target, the resent messages keep their order and the new message comes last.
    QCOMPARE(json, (QStringList{"start 211", "end 211", "start 212", "end 212", "start 213", "end 213", "start 400"}));
    QCOMPARE(ding.size(), 2 * episodes + 1);
    QVERIFY(ding.last().contains(QStringLiteral("Value 400")));
    const QStringList lines = logged();
    // One line accounts for all 14: 12 sent, plus one dropped for each reason.
    QVERIFY2(lines.filter(QStringLiteral("14 messages for the group chat that the last run could not deliver: 12 are "
                                         "sent now, 1 older than a day are dropped, 1 whose target is no longer set "
                                         "are dropped"))
                     .size()
                 == 1,
             qPrintable(lines.join('\n')));
}

// Runs the tests under a QCoreApplication: an event loop without a GUI, which the receivers,
// timers and QTRY macros need.
QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
