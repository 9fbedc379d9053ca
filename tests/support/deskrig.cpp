#include "deskrig.h"

#include "sqlobjects.h"

namespace hvi::test {

DeskRig::DeskRig(const Options &options)
{
    if (options.lab) {
        if (options.labPath.isEmpty())
            lab.emplace();
        else
            lab.emplace(options.labPath);
        // A laboratory whose build failed was already reported and is left without counts or
        // readings.
        if (lab->ok()) {
            if (options.processes >= 0)
                lab->setProcesses(options.processes);
            if (options.sessions >= 0)
                lab->setSessions(options.sessions);
            if (options.pendingChecks >= 0)
                lab->setPendingChecks(options.pendingChecks);
            if (!options.readings.isEmpty())
                lab->add(options.readings);
        }
    }
    if (options.recordBoxes)
        boxes.emplace();
    if (options.fakeAudio) {
        player.emplace();
        mixer.emplace(options.mixer);
    }
    m_app = std::make_unique<MonitorWindow>();
    // Settings given in the options take precedence over the laboratory file; with neither,
    // configure is not called here.
    if (options.settings)
        dm().SQLConn->configure(*options.settings);
    else if (lab)
        dm().SQLConn->configure(lab->settings());
}

} // namespace hvi::test
