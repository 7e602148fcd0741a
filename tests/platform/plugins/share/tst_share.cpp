// Sharing on Linux: a clear "not available" platform error, and malformed
// calls refused.
#include "../wait_task.h"
#include "plugins/share.h"
#include "plugins/share_plugin.h"
#include "vellum/messenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QTest>

using namespace plugins;
using testing_support::wait;

namespace {

QString codeOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const vellum::PlatformException &e) {
        return e.code();
    }
    return QStringLiteral("<none>");
}

} // namespace

// Covers the three refusals in one test, because their codes matter in contrast to one another.
class TestShare : public QObject
{
    Q_OBJECT

private slots:
    void sharingIsNotAvailable()
    {
        vellum::LocalMessenger messenger;
        installShareHandler(messenger);
        auto share = Share::overChannel(messenger);
        QCOMPARE(codeOf([&] {
                     wait(share->shareFiles({"/tmp/Ledgerwick/All Accounts_export.json"},
                                            "Encrypted export: All Accounts"));
                 }),
                 "not_available");
        // Arguments are checked before availability: an empty list is "bad_args", while the
        // well-formed call above gets as far as "not_available".
        QCOMPARE(codeOf([&] { wait(share->shareFiles({}, "nothing")); }), "bad_args");
        QCOMPARE(codeOf([&] {
                     // Sent past the typed client, to name a method that the handler does not
                     // know.
                     wait(messenger.call(QLatin1String(kShareChannel), "shareText", QCborMap{}));
                 }),
                 "unimplemented");
    }
};

QTEST_GUILESS_MAIN(TestShare)
#include "tst_share.moc"
