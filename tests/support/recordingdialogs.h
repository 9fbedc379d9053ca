#pragma once
// Records the message boxes that would have been shown, instead of blocking
// on them; optionally runs something "while the box is open".

#include "dialogs.h"

#include <QStringList>
#include <functional>

namespace hvi {

class RecordingDialogs : public Dialogs
{
public:
    RecordingDialogs() { setDialogs(this); }
    ~RecordingDialogs() override { setDialogs(nullptr); }

    void errorBox(const QString &text) override
    {
        errors.append(text);
        if (whileOpen)
            whileOpen();
    }
    void messageBox(const QString &text) override
    {
        messages.append(text);
        if (whileOpen)
            whileOpen();
    }
    void clear()
    {
        errors.clear();
        messages.clear();
    }

    QStringList errors;
    QStringList messages;
    // Runs while a box is "open", as the modal loop would dispatch events.
    std::function<void()> whileOpen;
};

} // namespace hvi
