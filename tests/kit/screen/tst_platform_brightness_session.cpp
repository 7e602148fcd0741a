// The desktop's brightness as the app reads it: PlatformBrightness::system()
// on the session bus (ctest starts one with dbus-run-session), with a
// stand-in appearance portal in a process of its own (this program, started
// again as the portal). The portal may be there at start or appear later (a
// portal is often started by the first call made to it); either way a change
// it announces is followed.
#include "kit/screen/platform_brightness.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
// Its presence alone selects the portal role; its value is the first scheme as a decimal number.
const char *const kPortalMode = "LW_STAND_IN_PORTAL";

// The portal's side: answers ReadOne with its scheme and, for each line
// "GROUP VALUE" on its input, sets the scheme and announces the change.
class StandInPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit StandInPortal(uint initial)
        : m_scheme(initial)
    {
    }

    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object comes first, so that whoever sees the name can already call it. Registration
        // fails if another process owns the name.
        return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
               bus.registerService(kService);
    }

    void announce(const QString &group, uint value)
    {
        m_scheme = value;
        QDBusMessage m =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        m << group << QStringLiteral("color-scheme")
          << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        QDBusConnection::sessionBus().send(m);
    }

public slots:
    QDBusVariant ReadOne(const QString &, const QString &)
    {
        return QDBusVariant(QVariant::fromValue(m_scheme));
    }

private:
    uint m_scheme;
};

int runPortal(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    StandInPortal portal(qEnvironmentVariable(kPortalMode).toUInt());
    if (!portal.start()) {
        std::fputs("no name\n", stdout);
        // Output to a pipe is buffered, so without the flush the line could stay here while the
        // parent waits for it.
        std::fflush(stdout);
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        // One line is read per wake-up. The parent waits for "sent" before writing again, which
        // matters because a second line already drawn into stdin's buffer would not wake the
        // notifier. End of input, when the parent closes the pipe, ends the process.
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QStringList parts = QString::fromLatin1(line).simplified().split(u' ');
        portal.announce(parts.value(0), parts.value(1).toUInt());
        std::fputs("sent\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

// The test's handle on the portal process.
class Portal
{
public:
    explicit Portal(uint scheme)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is passed on, so the child finds the same session bus.
        env.insert(QString::fromLatin1(kPortalMode), QString::number(scheme));
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Portal()
    {
        // Closing the input makes the child quit, and with it goes its bus name. Waiting for that
        // lets the next test begin with no portal; kill() is for a child that does not stop in
        // time.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool waitFor(const char *word)
    {
        // Output may arrive in pieces, so the loop goes on until a whole line is there. That first
        // line decides: "no name" gives false at once when "ready" is awaited.
        while (m_process.waitForReadyRead(5000) || m_process.canReadLine()) {
            if (m_process.canReadLine()) {
                return m_process.readLine().trimmed() == word;
            }
        }
        return false;
    }
    bool announce(const QString &group, uint value)
    {
        m_process.write(QStringLiteral("%1 %2\n").arg(group).arg(value).toLatin1());
        // "sent" means only that the child has passed the signal to its bus connection. This wait
        // does not run the test's event loop, so callers still need a QTRY check.
        return waitFor("sent");
    }

private:
    QProcess m_process;
};

} // namespace

class TestPlatformBrightnessSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("No session bus: this test runs through ctest inside dbus-run-session "
                  "(is dbus-run-session installed?)");
        }
    }

    void followsAChangeOfARunningPortal()
    {
        Portal portal(1);
        QVERIFY2(portal.waitFor("ready"), "the stand-in portal did not start");
        const auto brightness = app::PlatformBrightness::system();
        QTRY_VERIFY2_WITH_TIMEOUT(brightness->dark(), "the portal's dark was not read", 5000);

        // Attached after the first read has turned dark, so the count of 2 below covers just the
        // change to light and the one back.
        QSignalSpy changed(brightness.get(), &app::PlatformBrightness::darkChanged);
        QVERIFY(portal.announce(QStringLiteral("org.freedesktop.appearance"), 2));
        QTRY_VERIFY2_WITH_TIMEOUT(!brightness->dark(), "a change to light was not followed", 5000);
        // Another group's setting changes nothing.
        QVERIFY(portal.announce(QStringLiteral("org.example.other"), 1));
        QVERIFY(portal.announce(QStringLiteral("org.freedesktop.appearance"), 1));
        QTRY_VERIFY2_WITH_TIMEOUT(brightness->dark(), "a change to dark was not followed", 5000);
        QCOMPARE(changed.size(), 2);
    }

    void followsAPortalThatAppearsLater()
    {
        const auto brightness = app::PlatformBrightness::system();
        auto *portalBrightness = qobject_cast<app::PortalBrightness *>(brightness.get());
        QVERIFY(portalBrightness);
        QTRY_VERIFY2_WITH_TIMEOUT(portalBrightness->settled(), "the first read never ended", 5000);
        QVERIFY(!brightness->dark());

        // Starting at 0 keeps the brightness light when the portal appears, so the dark awaited
        // below must stem from the announced 1.
        Portal portal(0);
        QVERIFY2(portal.waitFor("ready"), "the stand-in portal did not start");
        QVERIFY(portal.announce(QStringLiteral("org.freedesktop.appearance"), 1));
        QTRY_VERIFY2_WITH_TIMEOUT(brightness->dark(), "a later portal's change was not followed",
                                  5000);
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, because runPortal creates its own and a
    // process may have only one.
    if (qEnvironmentVariableIsSet(kPortalMode)) {
        return runPortal(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestPlatformBrightnessSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform_brightness_session.moc"
