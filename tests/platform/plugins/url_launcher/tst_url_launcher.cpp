// URL launching through the channel: web and mail addresses reach the
// desktop's opener, anything that could start a local program does not.
#include "../wait_task.h"
#include "plugins/url_launcher.h"
#include "plugins/url_launcher_plugin.h"
#include "vellum/messenger.h"

#include <QDesktopServices>
#include <QTest>

using plugins::UrlLauncher;
using testing_support::wait;

// Includes the schemes that must be refused, so that a wrong launch is recorded by Opener and
// starts no real program. A row with a new scheme needs it added here.
constexpr const char *kSchemes[] = {"http", "https", "mailto", "file", "javascript", "ledgerwick"};

// Stands in for the desktop's programs.
class Opener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Found by its name, given as a string in initTestCase, so it must remain a slot that takes a
    // QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

class TestUrlLauncher : public QObject
{
    Q_OBJECT

    Opener m_opener;
    std::unique_ptr<vellum::LocalMessenger> m_messenger;

private slots:
    void initTestCase()
    {
        for (const char *scheme : kSchemes) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &m_opener, "open");
        }
    }

    void cleanupTestCase()
    {
        // The handlers are registered for the whole process and point to a member of this object,
        // so they are removed before it goes away.
        for (const char *scheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }

    void init()
    {
        // Qt Test runs init before each data row as well, so the count of opened addresses starts
        // at zero for each address.
        m_opener.opened.clear();
        m_messenger = std::make_unique<vellum::LocalMessenger>();
        plugins::installUrlLauncherHandler(*m_messenger);
    }

    void opensOnlyWebAndMailAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://accounts.example.com/o/oauth2/auth?scope=openid%20email"
                               << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8765/" << true;
        QTest::newRow("mail") << "mailto:support@example.com" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("other scheme") << "ledgerwick://open" << false;
        // The scheme alone doesn't decide: this row and the empty mail have permitted schemes but
        // name no host or recipient. The row with a space in its host gives an invalid QUrl.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("relative") << "/usr/bin/xterm" << false;
        QTest::newRow("not an address") << "http://exa mple.com" << false;
        QTest::newRow("empty mail") << "mailto:" << false;
    }

    void opensOnlyWebAndMailAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        auto launcher = UrlLauncher::overChannel(*m_messenger);
        const QUrl url(address);
        QCOMPARE(wait(launcher->canLaunch(url)), opens);
        QCOMPARE(wait(launcher->launch(url)), opens);
        // Counted after both calls: for a permitted address, 1 shows that canLaunch opened nothing
        // itself. A refused one gives false from both calls, without an exception, and leaves 0.
        QCOMPARE(m_opener.opened.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(m_opener.opened.first(), url);
        }
    }

    void withoutThePluginCallsAreUnimplemented()
    {
        // A messenger of its own, since init has already installed the handler on the shared one.
        vellum::LocalMessenger empty;
        auto launcher = UrlLauncher::overChannel(empty);
        try {
            wait(launcher->launch(QUrl("https://example.com")));
            QFAIL("no error");
        } catch (const vellum::PlatformException &e) {
            QVERIFY(e.isUnimplemented());
        }
        // The client must not fall back to opening the address itself when the plugin is absent.
        QVERIFY(m_opener.opened.isEmpty());
    }
};

// QDesktopServices belongs to Qt GUI, so this test needs more than a plain core application.
QTEST_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"
