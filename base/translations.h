#pragma once
// The language of the texts around the window: the program's own
// translation, built into the program, and Qt's (its standard buttons and
// dialogs), both chosen from the desk's locale. Where the program has no
// translation for it, its texts read as written in the code, in English.
//
// The main window's captions, the messages it shows (the conversion error,
// the volume messages, "失败") and the SQL statements are the laboratory's
// own and are never marked: they read the same at every desk. So are the
// metrics' HELP lines, which Prometheus shows beside other programs'.
//
// Marking a text, so that it is translated: tr("...") in a class with
// Q_OBJECT; QCoreApplication::translate("hvi::Context", "...") anywhere
// else; QT_TRANSLATE_NOOP("hvi::Context", "...") in a table that is
// translated where it is shown. `cmake --build build --target
// update_translations` adds the new texts to translations/hvi_zh_CN.ts,
// where their Chinese goes; the test tst_translations fails while a marked
// text has none.

#include <QLocale>

namespace hvi {

// Installs the translations for locale, in place of those installed before.
// Needs an application object and must be called again for a new one (they
// go with it). Returns whether the program has its own translation for it.
bool installTranslations(const QLocale &locale = QLocale::system());

} // namespace hvi
