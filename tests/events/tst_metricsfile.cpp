// The metrics file for the textfile collectors: written only when its text
// changed, and replaced whole, so that a reader that reads it in a loop
// during 1,000 writes never sees a part of one (on Windows the writer also
// meets a reader that holds the file open, which keeps it from being
// replaced for a moment).

#include "metricsfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace hvi;

namespace {
// A text of some size, as a scrape with many sensors is, that says in its
// first and last lines which write it is, and how long it is.
QByteArray textNumber(int n)
{
    QByteArray text = "# write " + QByteArray::number(n) + "\n";
    for (int i = 0; i < 200 + n % 7 * 50; ++i)
        text += "hvi_lab_sensor_temperature_celsius{sensor=\"" + QByteArray::number(65910000 + i) + "\"} 20."
                + QByteArray::number(n % 10) + "\n";
    text += "# end " + QByteArray::number(n) + " " + QByteArray::number(text.size()) + "\n";
    return text;
}

// Whether text is one whole text of textNumber().
bool whole(const QByteArray &text)
{
    if (!text.startsWith("# write ") || !text.endsWith('\n'))
        return false;
    const int n = text.mid(8, text.indexOf('\n') - 8).toInt();
    return text == textNumber(n);
}
} // namespace

class TestMetricsFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void writtenOnlyWhenChanged();
    void readerNeverSeesAPart();
    void unwritableFolderReportedOnce();
};

void TestMetricsFile::writtenOnlyWhenChanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hvi.prom"));
    QByteArray text = "a 1\n";
    MetricsFileWriter writer(path, [&text] { return text; });
    writer.update();
    writer.update();
    QCOMPARE(writer.writes(), 1);
    text = "a 2\n";
    writer.update();
    QCOMPARE(writer.writes(), 2);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("a 2\n"));
    // Nothing but the file itself is left in its folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("hvi.prom")});
}

void TestMetricsFile::readerNeverSeesAPart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hvi.prom"));
    std::atomic<int> n{0};
    MetricsFile file(path, [&n] { return textNumber(n.load()); });
    QString failure;
    connect(&file, &MetricsFile::failed, this, [&failure](const QString &reason) { failure = reason; });
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> parts{0};
    QByteArray firstPart;
    std::thread reader([&] {
        while (!done.load()) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            ++reads;
            if (!whole(text) && parts++ == 0)
                firstPart = text.left(200);
            f.close();
            // A collector reading every millisecond: on Windows a reader that
            // never lets go of the file would keep it from being replaced.
            QThread::msleep(1);
        }
    });
    constexpr int writes = 1000;
    for (int i = 1; i <= writes; ++i) {
        n = i;
        file.update();
        // One write at a time, each a new text.
        const QDeadlineTimer deadline(10000);
        while (file.writes() < i && !deadline.hasExpired())
            QThread::msleep(1);
        QCoreApplication::processEvents();
        QVERIFY2(file.writes() >= i, qPrintable(QStringLiteral("write %1: %2").arg(i).arg(failure)));
    }
    done = true;
    reader.join();
    qInfo("%d writes, %d reads, %d of them not a whole text", writes, reads.load(), parts.load());
    QVERIFY(reads.load() > 100);
    QVERIFY2(parts.load() == 0, firstPart.constData());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), textNumber(writes));
}

void TestMetricsFile::unwritableFolderReportedOnce()
{
    QTemporaryDir dir;
    // A folder that does not exist: nothing can be written there.
    const QString path = dir.filePath(QStringLiteral("no such folder/hvi.prom"));
    int n = 0;
    MetricsFileWriter writer(path, [&n] { return QByteArray::number(++n); });
    QSignalSpy failed(&writer, &MetricsFileWriter::failed);
    writer.update();
    writer.update();
    QCOMPARE(writer.writes(), 0);
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(QDir::toNativeSeparators(path)));
}

QTEST_GUILESS_MAIN(TestMetricsFile)
#include "tst_metricsfile.moc"
