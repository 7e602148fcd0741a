// Handing files with a text to another program through the platform's share
// sheet, app side. The Linux desktop has no share sheet: every share fails
// with the platform error "not_available", which the export flows report.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vellum {
class Messenger;
}

namespace plugins {

inline constexpr const char *kShareChannel = "ledgerwick/share";

enum class ShareResult
{
    Success,
    Dismissed,
    Unavailable
};

class Share
{
public:
    virtual ~Share() = default;
    // Shares the files (absolute paths) with an accompanying text; completes
    // when the share sheet closes. Platform failures throw
    // vellum::PlatformException ("unimplemented" without the host plugin,
    // "not_available" where the platform cannot share).
    virtual QCoro::Task<ShareResult> shareFiles(QStringList paths, QString text) = 0;

    static std::unique_ptr<Share> overChannel(vellum::Messenger &messenger);
};

} // namespace plugins
