#pragma once
// The window and the data module as start-up makes them: the window and its
// creation handler first, then the module, each in its global reference;
// undone in reverse order, and the formats the window fixed are put back.

#include "UnMain.h"
#include "Un_MyDM.h"
#include "scopedstate.h"

#include <memory>

namespace hvi::test {

class MonitorWindow
{
public:
    MonitorWindow() : m_formats(formatSettings())
    {
        window = std::make_unique<TfrmMain>();
        frmMain = window.get();
        window->FormCreate();
        dm = std::make_unique<Tmydm>();
        mydm = dm.get();
        dm->DataModuleCreate();
    }
    ~MonitorWindow()
    {
        mydm = nullptr;
        dm.reset();
        frmMain = nullptr;
        window.reset();
    }
    MonitorWindow(const MonitorWindow &) = delete;
    MonitorWindow &operator=(const MonitorWindow &) = delete;

private:
    ScopedFormats m_formats;

public:
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<Tmydm> dm;
};

} // namespace hvi::test
