#pragma once
// Sends the lines of the hvi.events category to the Windows Event Log (the
// Application log, source "HVI Lab Monitor"), where Windows keeps the logs of
// applications and where the laboratory's IT reads them with the Event
// Viewer, besides wherever Qt writes them. Alarms and failures are written as
// warnings, the rest as information, each with event id 1, whose text in the
// program's message table is the line itself. The installer registers the
// source with the program as its message file; without that registration
// (the portable zip) the Event Viewer still shows the line, after a note that
// the source's description is missing.
//
// One forwarder at a time, for the life of the program: it installs a
// process-wide message handler and puts the previous one back.

#include <QString>

#include <functional>

namespace hvi {

class EventLogForwarder
{
public:
    // The event source's name in the Application log.
    static QString sourceName();
    // The event id of every line (its text in the message table is "%1").
    static constexpr unsigned eventId = 1;

    EventLogForwarder();
    ~EventLogForwarder();
    EventLogForwarder(const EventLogForwarder &) = delete;
    EventLogForwarder &operator=(const EventLogForwarder &) = delete;

    // Whether the Event Log accepted the source when the forwarder started.
    [[nodiscard]] bool isOpen() const;

    // Each line as it is reported (warning: true for a warning), before it
    // goes to the Event Log; for tests. An empty function removes it.
    static void setObserver(std::function<void(const QString &line, bool warning)> observer);
};

} // namespace hvi
