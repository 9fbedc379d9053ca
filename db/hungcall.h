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

namespace hvi {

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
