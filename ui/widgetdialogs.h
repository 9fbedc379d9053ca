#pragma once
// The real modal boxes (QMessageBox::exec, which keeps dispatching timer
// ticks while it waits).

#include "dialogs.h"

namespace hvi {

class WidgetDialogs : public Dialogs
{
public:
    void errorBox(const QString &text) override;
    void messageBox(const QString &text) override;
};

// Makes the real boxes the program's default (once; idempotent).
void useWidgetDialogs();

} // namespace hvi
