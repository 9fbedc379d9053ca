#pragma once
// The program's failures travel as exceptions of these types up to the
// handler that owns the step; they never cross Qt's event loop.

#include <QString>
#include <exception>

namespace hvi {

class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A text that is not a valid integer, or a value that does not fit.
class ConvertError : public Error
{
    using Error::Error;
};

// A database value that cannot be converted (NULL where a value is required).
class VariantError : public Error
{
    using Error::Error;
};

// A failure reported by the database client layer.
class DatabaseError : public Error
{
    using Error::Error;
};

// The operating system refused a timer.
class ResourceError : public Error
{
    using Error::Error;
};

// The program is quitting: a wait ended for that, not for a failure. Not an
// Error: every handler lets it pass (nothing is shown, written or recorded)
// up to its slot, which drops it.
class QuitRequested : public std::exception
{
public:
    const char *what() const noexcept override { return "the program is quitting"; }
};

// Accepts optional leading blanks, an optional sign and decimal digits whose
// value fits a signed 32-bit integer; anything else raises ConvertError with
// "'<text>' is not a valid integer value".
[[nodiscard]] int StrToInt(const QString &text);

// Same rule, without raising.
[[nodiscard]] bool TryStrToInt(const QString &text, int *value);

// The text of the default error box: the message with "." appended when it is
// not empty and its last character sorts after ".".
[[nodiscard]] QString errorBoxText(const QString &message);

// The message of any exception, for the error box.
[[nodiscard]] QString exceptionMessage(std::exception_ptr error);

} // namespace hvi
