#pragma once
// logind as the sleep guard meets it, on a private bus: a dbus-daemon of the
// test's own (its own configuration, in a temporary folder) and a stand-in
// org.freedesktop.login1.Manager whose Inhibit hands out one end of a pipe
// and watches the other, so a test sees each lock taken and each closed.
// Point the program at it with DBUS_SYSTEM_BUS_ADDRESS=address() before the
// first use of the system bus. Linux only.

#include <QString>
#include <QStringList>

#include <memory>

namespace hvi::test {

class LogindStandIn
{
public:
    LogindStandIn();
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn &) = delete;
    LogindStandIn &operator=(const LogindStandIn &) = delete;

    // Whether the bus and the stand-in are up; why not in error().
    [[nodiscard]] bool ok() const;
    [[nodiscard]] QString error() const;
    [[nodiscard]] QString address() const;

    // Locks handed out, and those whose every copy has been closed since.
    [[nodiscard]] int taken() const;
    [[nodiscard]] int released() const;
    [[nodiscard]] int open() const { return taken() - released(); }
    // Each Inhibit call's arguments: "what|who|why|mode".
    [[nodiscard]] QStringList requests() const;
    // Answer Inhibit with an error (as logind refusing the lock does).
    void setRefuse(bool refuse);

    class Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace hvi::test
