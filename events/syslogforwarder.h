#pragma once
// Sends the lines of the hvi.events category to syslog (and so to the
// journal, which reads /dev/log), besides wherever Qt writes them. Debian's
// Qt is built without journald support, so its messages only reach the
// journal when the program's standard error happens to be connected to it;
// then ($JOURNAL_STREAM names that stream) nothing is forwarded, so that no
// line is logged twice.
//
// One forwarder at a time, for the life of the program: it installs a
// process-wide message handler and puts the previous one back.

namespace hvi {

class SyslogForwarder
{
public:
    SyslogForwarder();
    ~SyslogForwarder();
    SyslogForwarder(const SyslogForwarder &) = delete;
    SyslogForwarder &operator=(const SyslogForwarder &) = delete;

    // Whether standard error is the journal stream that $JOURNAL_STREAM names.
    [[nodiscard]] static bool stderrIsJournal();
};

} // namespace hvi
