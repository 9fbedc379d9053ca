/*
 * Picks how a report is written from what is at the path now, then writes it. A regular file, or a
 * path with nothing there, goes through QSaveFile, so a failed write leaves the old file
 * untouched. A FIFO or character device is written through QFile directly. A folder or other kind
 * is refused before write runs. The byte overload wraps the callback form, and every error it
 * returns names the path.
 */
#include "outputfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace hvi {

namespace {

QString cannotWrite(const QString &path, const QString &why)
{
    return QCoreApplication::translate("hvi::OutputFile", "%1 cannot be written: %2").arg(path, why);
}

} // namespace

OutputTarget outputTarget(const QString &path)
{
    OutputTarget target;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return target; // nothing there (or nothing reachable): the save reports why
    if (S_ISREG(st.st_mode))
        return target;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        target.kind = OutputKind::Stream;
        return target;
    }
    target.kind = OutputKind::Refused;
    target.refusal = S_ISDIR(st.st_mode)
        ? QCoreApplication::translate("hvi::OutputFile", "%1 is a folder: give the name of a file in it").arg(path)
        : QCoreApplication::translate("hvi::OutputFile",
                                      "%1 is neither a file nor a FIFO nor a character device: not written")
              .arg(path);
#else
    // Off Unix only a folder is told apart; anything else, devices included, goes through
    // QSaveFile.
    const QFileInfo info(path);
    if (info.isDir()) {
        target.kind = OutputKind::Refused;
        target.refusal
            = QCoreApplication::translate("hvi::OutputFile", "%1 is a folder: give the name of a file in it").arg(path);
    }
#endif
    return target;
}

QString writeOutput(const QString &path, const std::function<QString(QIODevice &)> &write)
{
    const OutputTarget target = outputTarget(path);
    switch (target.kind) {
    case OutputKind::Refused:
        return target.refusal;
    case OutputKind::Stream: {
        QFile stream(path);
        if (!stream.open(QIODevice::WriteOnly))
            return cannotWrite(path, stream.errorString());
        QString error = write(stream);
        // What is still buffered goes out now, so that a full device shows.
        if (error.isEmpty() && (!stream.flush() || stream.error() != QFileDevice::NoError))
            error = cannotWrite(path, stream.errorString());
        stream.close();
        return error;
    }
    case OutputKind::File:
        break;
    }
    // QSaveFile writes to a temporary file, and only commit() puts it in place of path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite(path, file.errorString());
    const QString error = write(file);
    if (!error.isEmpty()) {
        // After cancelWriting() nothing replaces path, so an existing file stays as it was.
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return cannotWrite(path, file.errorString());
    return QString();
}

QString writeOutput(const QString &path, const QByteArray &bytes)
{
    return writeOutput(path, [&path, &bytes](QIODevice &device) {
        // A short write counts as a failure, which for a QSaveFile cancels the whole save.
        if (device.write(bytes) != bytes.size())
            return cannotWrite(path, device.errorString());
        return QString();
    });
}

} // namespace hvi
