#pragma once
// Ending a database call that hangs in the client library, from another
// thread. Giving up waiting leaves the call blocked (a read on a connection
// whose peer has vanished never ends by itself while nothing is in flight and
// no keepalive is set), and with it a thread and a logon; ending it lets the
// thread drop its logon and go.
//
// - QPSQL: the connection's own socket (PQsocket of the driver's handle) is
//   shut down; libpq's blocked read returns at once with an error.
// - Any driver, on Linux: the sockets that the hung thread is blocked on (in
//   a read, a poll or a select, as /proc/self/task/<tid>/syscall shows) are
//   shut down for reading. That covers QODBC (its driver's own socket) and
//   QOCI (Oracle Net's), whose Qt drivers expose no handle from which
//   SQLCancel or OCIBreak could reach a call under way.
// - QODBC, on every system: SQLCancel on the statement handle of the call
//   (Qt's QODBCResult gives it once the statement is prepared), from another
//   thread, the ODBC way to end a statement under way; tried before the
//   sockets.
// Elsewhere, and for a thread blocked in anything but a socket, nothing
// happens: the call stays abandoned.

#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace hvi {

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

// Shuts down the socket of a libpq connection (a PGconn*); false when libpq
// is not loaded or the connection has no socket.
bool shutdownPostgresSocket(void *pgconn);

// Shuts down for reading the sockets that the thread threadOsId is blocked
// on; the number of sockets shut down.
int interruptBlockedSockets(qint64 threadOsId);

// SQLCancel on an ODBC statement handle (an SQLHSTMT) from another thread,
// through the driver manager the QODBC driver has loaded; false when none is
// loaded or the driver refuses. May block while the driver reaches the
// server.
bool cancelOdbcStatement(void *statement);

} // namespace hvi
