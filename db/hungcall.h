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
// Elsewhere, and for a thread blocked in anything but a socket, nothing
// happens: the call stays abandoned.

#include <QtGlobal>

#include <mutex>

namespace hvi {

// What another thread needs to end a call that hangs on a database worker's
// thread. Kept by the worker and its session, shared with the worker's end
// hook (boundedcall.h), which is the only caller of endCall().
struct CallTarget
{
    std::mutex mutex;
    qint64 threadOsId = 0;
    // QPSQL's PGconn while logged on, else nullptr.
    void *pgconn = nullptr;
    bool inCall = false;

    // Around each call on the worker's thread.
    void enter();
    void leave();
    // Ends the call under way, if any; true when a socket was shut down.
    bool endCall();
};

// The calling thread's id in the operating system (0 where there is none).
[[nodiscard]] qint64 currentThreadOsId();

// Shuts down the socket of a libpq connection (a PGconn*); false when libpq
// is not loaded or the connection has no socket.
bool shutdownPostgresSocket(void *pgconn);

// Shuts down for reading the sockets that the thread threadOsId is blocked
// on; the number of sockets shut down.
int interruptBlockedSockets(qint64 threadOsId);

} // namespace hvi
