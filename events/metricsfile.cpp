#include "metricsfile.h"

#include "waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QSaveFile>
#include <QThread>

namespace hvi {

namespace {
// A reader that holds the file open keeps Windows from replacing it: the
// rename is tried again for up to half a second.
constexpr int commitTries = 25;
constexpr int commitPauseMs = 20;
// How long quitting waits for a write under way.
constexpr int finishMs = 500;
} // namespace

MetricsFileWriter::MetricsFileWriter(QString path, std::function<QByteArray()> text, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_text(std::move(text))
{
}

void MetricsFileWriter::update()
{
    const QByteArray text = m_text();
    if (text == m_written && !m_failing)
        return;
    QString error;
    if (write(text, &error)) {
        m_written = text;
        m_failing = false;
        ++m_writes;
        return;
    }
    if (!m_failing)
        Q_EMIT failed(QCoreApplication::translate("hvi::MetricsFile", "The metrics file %1 cannot be written: %2")
                          .arg(QDir::toNativeSeparators(m_path), error));
    m_failing = true;
}

bool MetricsFileWriter::write(const QByteArray &text, QString *error)
{
    for (int attempt = 0; attempt < commitTries; ++attempt) {
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = file.errorString();
            return false;
        }
        if (file.write(text) != text.size()) {
            *error = file.errorString();
            file.cancelWriting();
            return false;
        }
        if (file.commit())
            return true;
        *error = file.errorString();
        QThread::msleep(commitPauseMs);
    }
    return false;
}

MetricsFile::MetricsFile(const QString &path, std::function<QByteArray()> text, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_writer(new MetricsFileWriter(path, std::move(text)))
{
    m_thread->setObjectName(QStringLiteral("metrics file"));
    m_writer->moveToThread(m_thread);
    connect(m_writer, &MetricsFileWriter::failed, this, &MetricsFile::failed);
    m_thread->start();
}

MetricsFile::~MetricsFile()
{
    m_thread->quit();
    if (m_thread->wait(finishMs)) {
        delete m_writer;
        delete m_thread;
        return;
    }
    // Hung in the disk: both are left to the thread, which may still use them.
    disconnect(m_writer, nullptr, this, nullptr);
    StrayThreads::add();
}

int MetricsFile::writes() const
{
    return m_writer->writes();
}

void MetricsFile::update()
{
    QMetaObject::invokeMethod(m_writer, &MetricsFileWriter::update, Qt::QueuedConnection);
}

} // namespace hvi
