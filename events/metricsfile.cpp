#include "metricsfile.h"

#include "quit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <atomic>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#endif

namespace hvi {

namespace {
// A reader that holds the file open (without sharing its deletion, as most
// programs open files on Windows) keeps Windows from replacing it until it
// closes it: the replacement is tried again for up to a second.
constexpr int replaceMs = 1000;
// How long quitting waits for a write under way.
constexpr int finishMs = 500;

// Puts from in the place of to in one step: a reader opens the old file or
// the new one.
bool replaceFile(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString lastSystemError()
{
#ifdef Q_OS_WIN
    return qt_error_string(int(GetLastError()));
#else
    return qt_error_string(errno);
#endif
}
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
    // The temporary file lies in the same folder (a rename does not cross
    // file systems) under a name the collectors skip (not *.prom).
    const QFileInfo target(m_path);
    static std::atomic<quint32> serial{0};
    const QString written = target.absolutePath() + QStringLiteral("/.") + target.fileName()
                            + QStringLiteral(".%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    {
        QFile temporary(written);
        if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *error = temporary.errorString();
            return false;
        }
        const bool complete = temporary.write(text) == text.size() && temporary.flush();
        *error = temporary.errorString();
        temporary.close();
        if (!complete) {
            QFile::remove(written);
            return false;
        }
    }
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 1;; ++attempt) {
        if (replaceFile(written, m_path))
            return true;
        if (waited.elapsed() >= replaceMs) {
            *error = lastSystemError();
            QFile::remove(written);
            return false;
        }
        // Mostly at once: a reader's gap between two reads is short.
        if (attempt % 64 == 0)
            QThread::msleep(1);
        else
            QThread::yieldCurrentThread();
    }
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
