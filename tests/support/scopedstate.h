#pragma once
// Process-wide state that a test changes, put back when the scope ends,
// whether the test passes, fails or throws.

#include "formats.h"
#include "translations.h"

#include <QByteArray>
#include <QString>

namespace hvi::test {

// Sets an environment variable (or unsets it, for a null value) and restores
// the previous value, or its absence, afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QString &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Puts format settings in force for the scope.
class ScopedFormats
{
public:
    explicit ScopedFormats(const FormatSettings &settings) : m_saved(formatSettings())
    {
        formatSettings() = settings;
    }
    ~ScopedFormats() { formatSettings() = m_saved; }
    ScopedFormats(const ScopedFormats &) = delete;
    ScopedFormats &operator=(const ScopedFormats &) = delete;

private:
    FormatSettings m_saved;
};

// Puts the translations for a locale in force for the scope (Chinese at the
// laboratory's desks: QLocale(QLocale::Chinese, QLocale::China)); English
// afterwards, as the tests' own environment has it.
class ScopedLanguage
{
public:
    explicit ScopedLanguage(const QLocale &locale) : translated(installTranslations(locale)) {}
    ~ScopedLanguage() { installTranslations(QLocale::c()); }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

    // Whether the program has a translation for the locale.
    const bool translated;
};

} // namespace hvi::test
