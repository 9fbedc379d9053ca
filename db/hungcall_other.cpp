// Where /proc and libpq's socket cannot be reached, a hung call is only
// abandoned (hungcall.h).

#include "hungcall.h"

namespace hvi {

qint64 currentThreadOsId()
{
    return 0;
}

SocketId socketIdOf(int)
{
    return {};
}

SocketIds openSockets()
{
    return {};
}

SocketId postgresSocketId(void *)
{
    return {};
}

bool shutdownIfSame(int, const SocketId &, int)
{
    return false;
}

bool shutdownHandleSocket(const std::function<int()> &, const SocketId &, int)
{
    return false;
}

bool shutdownPostgresSocket(void *, const SocketId &)
{
    return false;
}

int interruptBlockedSockets(qint64, const SocketFilter &)
{
    return 0;
}

int interruptBlockedSockets(qint64)
{
    return 0;
}

void setBeforeShutdownHook(void (*)())
{
}

} // namespace hvi
