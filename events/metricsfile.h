#pragma once
// The metrics as a file, for the textfile collectors of node_exporter and
// windows_exporter, which read every *.prom file of a folder: the same text
// as /metrics, rewritten after every tick that changed it. Each write goes
// to a temporary file in the same folder that then replaces the old one in
// one step (rename, MoveFileEx on Windows), so a reader sees the old text or
// the new, never a part.
//
// Writing happens on a thread of its own: a slow or hung disk (a network
// share) never holds the window's thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace hvi {

class MetricsFileWriter : public QObject
{
    Q_OBJECT
public:
    // text gives the current text; it is called on the writer's thread.
    MetricsFileWriter(QString path, std::function<QByteArray()> text, QObject *parent = nullptr);

    [[nodiscard]] QString path() const { return m_path; }
    // Files written so far (tests).
    [[nodiscard]] int writes() const { return m_writes.load(); }

public Q_SLOTS:
    // Writes the text when it differs from what was written last.
    void update();

Q_SIGNALS:
    // A write failed (once per run of failures): the reason, for the log.
    void failed(const QString &reason);

private:
    bool write(const QByteArray &text, QString *error);

    QString m_path;
    std::function<QByteArray()> m_text;
    QByteArray m_written;
    bool m_failing = false;
    std::atomic<int> m_writes{0};
};

// A MetricsFileWriter on a thread of its own. update() may be called from the
// window's thread as often as it likes: it only queues.
class MetricsFile : public QObject
{
    Q_OBJECT
public:
    MetricsFile(const QString &path, std::function<QByteArray()> text, QObject *parent = nullptr);
    // Waits a moment for a write under way; a thread that hangs in the disk
    // is left to end by itself.
    ~MetricsFile() override;

    [[nodiscard]] int writes() const;

public Q_SLOTS:
    void update();

Q_SIGNALS:
    void failed(const QString &reason);

private:
    QThread *m_thread;
    MetricsFileWriter *m_writer;
};

} // namespace hvi
