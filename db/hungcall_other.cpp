// Where /proc and libpq's socket cannot be reached, a hung call is only
// abandoned (hungcall.h).

#include "hungcall.h"

namespace hvi {

qint64 currentThreadOsId()
{
    return 0;
}

bool shutdownPostgresSocket(void *)
{
    return false;
}

int interruptBlockedSockets(qint64)
{
    return 0;
}

} // namespace hvi
