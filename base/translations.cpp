#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace hvi {

namespace {

struct Installed
{
    std::unique_ptr<QTranslator> program;
    std::unique_ptr<QTranslator> qt;
};

Installed &installed()
{
    static Installed translators;
    return translators;
}

// Replaces *slot with a translator for locale loaded from one of folders,
// installed; empty when none of them holds one.
bool install(std::unique_ptr<QTranslator> &slot, const QLocale &locale, const QString &name,
             const QStringList &folders)
{
    if (slot) {
        QCoreApplication::removeTranslator(slot.get());
        slot.reset();
    }
    for (const QString &folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, name, QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator.get());
            slot = std::move(translator);
            return true;
        }
    }
    return false;
}

} // namespace

bool installTranslations(const QLocale &locale)
{
    Installed &t = installed();
    // Qt's own first: a later translator is asked first, and the program's
    // texts are never Qt's.
    install(t.qt, locale, QStringLiteral("qtbase"),
            {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
             QCoreApplication::applicationDirPath() + QStringLiteral("/translations")});
    return install(t.program, locale, QStringLiteral("hvi"), {QStringLiteral(":/i18n")});
}

} // namespace hvi
