// Opening a web or mail address in the user's default program, app side.
#pragma once

#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace plugins {

inline constexpr const char *kUrlLauncherChannel = "ledgerwick/url_launcher";

class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Whether the platform would open this address (http, https and mailto
    // addresses only).
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    // Opens it; answers whether that worked. Platform failures throw
    // vellum::PlatformException ("unimplemented" without the host plugin).
    virtual QCoro::Task<bool> launch(QUrl url) = 0;

    static std::unique_ptr<UrlLauncher> overChannel(vellum::Messenger &messenger);
};

} // namespace plugins
