// The plug-in's root object (notifyplugin.h): the sending thread over Qt
// Network.

#include "notifyplugin.h"
#include "notifytransport.h"

namespace hvi {

class HttpNotifyPlugin : public QObject, public NotifyPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID HviNotifyPlugin_iid)
    Q_INTERFACES(hvi::NotifyPlugin)

public:
    std::unique_ptr<NotifyTransport> start(const NotifySettings &settings) override
    {
        return std::make_unique<ThreadedTransport>(settings);
    }
};

} // namespace hvi

#include "notifypluginmain.moc"
