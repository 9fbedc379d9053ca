#pragma once
// Writing a report where the user pointed: a file is replaced whole or not
// at all (a temporary file renamed over it), but a FIFO or a character
// device (/dev/null, /dev/stdout, a terminal) is written into as it is,
// never replaced by a file, and a folder or anything else is refused before
// any work is done.

#include <QString>

#include <functional>

class QIODevice;

namespace hvi {

enum class OutputKind {
    File,    // a regular file, or nothing yet: written whole or not at all
    Stream,  // a FIFO or a character device: written into directly
    Refused, // a folder, a socket, a block device
};

struct OutputTarget
{
    OutputKind kind = OutputKind::File;
    // Why it is refused, naming the path.
    QString refusal;
};

// What is at path now (symbolic links followed).
[[nodiscard]] OutputTarget outputTarget(const QString &path);

// Opens path as outputTarget() says and hands it to write, which returns an
// empty text or why it failed. Returns an empty text, or why nothing (a
// file) or not all (a stream) was written, naming path.
[[nodiscard]] QString writeOutput(const QString &path, const std::function<QString(QIODevice &)> &write);

// The same for bytes already made.
[[nodiscard]] QString writeOutput(const QString &path, const QByteArray &bytes);

} // namespace hvi
