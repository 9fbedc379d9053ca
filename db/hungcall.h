#pragma once
// Ending a database call that hangs in the client library, from another
// thread. Giving up waiting leaves the call blocked (a read on a connection
// whose peer has vanished never ends by itself while nothing is in flight and
// no keepalive is set), and with it a thread and a logon; ending it lets the
// thread drop its logon and go.
//
// Only the connection's own socket is ever shut down, and only while it
// provably is that socket: inside the call the client library may close its
// socket (libpq does on a server error or a failed logon), and another
// thread's new socket may take the same number a moment later. So a number is
// never trusted: the socket is known by its identity (device and inode, which
// a live socket keeps to itself), the number is duplicated, the duplicate's
// identity compared with the one expected, and the duplicate shut down. A
// socket closed meanwhile fails the comparison and is left alone.
//
// - QPSQL: the connection's socket (PQsocket of the driver's handle), whose
//   identity is taken when the logon has returned.
// - QODBC, and any logon: the socket the hung thread is blocked on (in a
//   read, a poll, a select or an epoll wait, as /proc/self/task/<tid>/syscall
//   shows), when it belongs to the connection: made by its logon. Never every
//   descriptor of a poll: one the client library shares across the process
//   is older than the logon.
// - QODBC, on every system, first: SQLCancel on the statement handle of the
//   call (Qt's QODBCResult gives it once the statement is prepared), from
//   another thread, the ODBC way to end a statement under way; the sockets
//   only if the call has not returned a moment later.
// - QOCI, a thread blocked in anything but a socket (a futex), and every
//   system but Linux without SQLCancel: nothing happens; the call stays
//   abandoned.

#include <QtGlobal>

#include <compare>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace hvi {

// A socket as the system knows it, whatever number a process gives it.
struct SocketId
{
    quint64 device = 0;
    quint64 inode = 0;

    [[nodiscard]] bool valid() const { return inode != 0; }
    auto operator<=>(const SocketId &) const = default;
};
using SocketIds = std::set<SocketId>;
// Whether a socket belongs to the call that is to be ended.
using SocketFilter = std::function<bool(const SocketId &)>;

// What another thread needs to end a call that hangs on a database worker's
// thread. Kept by the worker and its session, shared with the worker's end
// hook (boundedcall.h), which is the only caller of endCall().
struct CallTarget : std::enable_shared_from_this<CallTarget>
{
    std::mutex mutex;
    qint64 threadOsId = 0;
    // QPSQL's PGconn while logged on, else nullptr.
    void *pgconn = nullptr;
    bool inCall = false;
    // Which sockets are the connection's own, the only ones ever shut down:
    // while a logon runs, those made since it began; once logged on, those
    // its logon made (QPSQL: PQsocket's). QOCI's cannot be told (abandonOnly).
    bool inLogon = false;
    SocketIds beforeLogon;
    SocketIds own;
    bool abandonOnly = false;
    // Counts the calls entered: a later call is never ended for an earlier.
    quint64 callNumber = 0;
    // QODBC's statement handle while a statement runs or fetches on it, else
    // nullptr; and the SQLCancel calls on it still under way (the handle is
    // not freed before they have returned).
    void *odbcStatement = nullptr;
    int cancelling = 0;
    bool cancelTried = false;
    std::condition_variable changed;

    // Around each call on the worker's thread.
    void enter();
    void leave();
    // Ends the call under way, if any, without waiting: SQLCancel on its ODBC
    // statement first (the sockets follow on the cancelling thread if the
    // call has not returned a moment later), else the sockets. True when
    // either was started.
    bool endCall();

    // On the call's thread: the ODBC statement it is about to run on, and
    // then none (waiting a moment for a SQLCancel under way; false when one
    // still runs, and the statement must then be left alone).
    void publishStatement(void *statement);
    [[nodiscard]] bool withdrawStatement();

private:
    // The sockets' part of endCall(); mutex held.
    bool shutSockets();
};

// The calling thread's id in the operating system (0 where there is none).
[[nodiscard]] qint64 currentThreadOsId();

// The socket that fd names now; invalid when it names none.
[[nodiscard]] SocketId socketIdOf(int fd);
// Every socket the process has open now.
[[nodiscard]] SocketIds openSockets();
// The socket of a libpq connection (a PGconn*); invalid when libpq is not
// loaded or the connection has none.
[[nodiscard]] SocketId postgresSocketId(void *pgconn);

// Shuts down (SHUT_RD, SHUT_RDWR...) the socket that fd names, if at the
// moment of the shutdown it is the socket expected: fd is duplicated, the
// duplicate's identity compared, and the duplicate shut down. True when it
// was shut down.
bool shutdownIfSame(int fd, const SocketId &expected, int how);

// Shuts down (how) the socket that socketOf() names, a client's handle that
// the client may be closing meanwhile, if it is still the socket own.
bool shutdownHandleSocket(const std::function<int()> &socketOf, const SocketId &own, int how);

// Shuts down the socket of a libpq connection, in both directions, if it is
// still the socket own (shutdownHandleSocket with PQsocket); false otherwise.
bool shutdownPostgresSocket(void *pgconn, const SocketId &own);

// Shuts down for reading the sockets that the thread threadOsId is blocked
// on and that own accepts, each only while it is still the socket the call
// waits on; the number of sockets shut down.
int interruptBlockedSockets(qint64 threadOsId, const SocketFilter &own);
// The same for a call that waits on a single socket, which is then taken to
// be its own; a call that waits on several is left alone.
int interruptBlockedSockets(qint64 threadOsId);

// SQLCancel on an ODBC statement handle (an SQLHSTMT) from another thread,
// through the driver manager the QODBC driver has loaded; false when none is
// loaded or the driver refuses. May block while the driver reaches the
// server.
bool cancelOdbcStatement(void *statement);

// For tests: runs between the last check of the blocked call and the
// shutdown, as a thread descheduled there would wait (nullptr: nothing).
void setBeforeShutdownHook(void (*hook)());

} // namespace hvi
