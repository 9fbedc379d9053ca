#include "monitorguard.h"

#include "errors.h"

namespace hvi {

void MonitorGuard::report(std::exception_ptr error) noexcept
{
    const QString text = errorBoxText(exceptionMessage(error));
    if (m_openBoxes.contains(text))
        return;
    m_openBoxes.append(text);
    try {
        dialogs().errorBox(text);
    } catch (...) {
    }
    m_openBoxes.removeOne(text);
}

} // namespace hvi
