// The desktop's brightness from the appearance portal, on a private bus with
// a stand-in portal: the value read, the older Read method, a portal that
// never answers, no portal at all, and a change while running.
#include "kit/screen/platform_brightness.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Runs PortalBrightness against fake portals on a dbus-daemon that initTestCase starts and whose
// address it keeps for all later connections. A bus case registers a portal object and then the
// service name on a server connection, and builds the reader on a client connection of its own.
// Both ends live on one thread, so the QTRY waits are what let calls, answers and signals through.
// The fixed brightness case needs no bus.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
// The Q_CLASSINFO lines repeat this name as a literal; the two must stay equal, or signals and
// method calls would belong to different interfaces.
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// A portal with both methods. "stall" holds every call without an answer.
class Portal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;
    bool stall = false;
    int calls = 0;

public slots:
    // Qt D-Bus fills in the trailing QDBusMessage itself; it is not part of the method's signature
    // on the bus, so callers send only the two strings.
    QDBusVariant ReadOne(const QString &group, const QString &key, const QDBusMessage &message)
    {
        ++calls;
        if (stall) {
            // This turns off the automatic reply, so the value returned next is dropped and the
            // caller waits until its own time limit ends the call.
            message.setDelayedReply(true);
            return {};
        }
        const bool known = group == QLatin1String("org.freedesktop.appearance") &&
                           key == QLatin1String("color-scheme");
        return QDBusVariant(QVariant::fromValue(known ? scheme : 0u));
    }
};

// A portal from before ReadOne: Read wraps the value in one more variant.
class OldPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        // The return type is one variant and the value inside it is another: scheme 1 goes out as
        // variant(variant(1)), where ReadOne sends variant(1).
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
};

} // namespace

class TestPlatformBrightness : public QObject
{
    Q_OBJECT
    QProcess m_daemon;
    QString m_address;
    int m_round = 0;

    // A fresh pair of connections to the private bus for each case.
    QDBusConnection connect(const QString &role)
    {
        // connectToBus hands back the existing connection when a name is already in use. init()
        // raises m_round before each case and data row, giving client-1, then client-2, so no row
        // inherits an earlier connection.
        const QString name = QStringLiteral("%1-%2").arg(role).arg(m_round);
        return QDBusConnection::connectToBus(m_address, name);
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/dbus-daemon"))) {
            QSKIP("no dbus-daemon");
        }
        // --nofork keeps the daemon as the direct child, so terminate() in cleanupTestCase reaches
        // it. --print-address=1 writes the address to standard output, where it is read below.
        m_daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        QVERIFY2(m_daemon.waitForStarted(5000), "dbus-daemon did not start");
        QVERIFY2(m_daemon.waitForReadyRead(5000), "dbus-daemon gave no address");
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    void init() { ++m_round; }

    void readsTheColorScheme_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefer dark") << "new" << 1u << true;
        QTest::newRow("prefer light") << "new" << 2u << false;
        QTest::newRow("no preference") << "new" << 0u << false;
        QTest::newRow("older portal, dark") << "old" << 1u << true;
        // The scheme is 1 here although nobody serves it, so the light result can only be the
        // reader's fallback.
        QTest::newRow("no portal") << "none" << 1u << false;
    }
    void readsTheColorScheme()
    {
        QFETCH(QString, portal);
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        QDBusConnection server = connect(QStringLiteral("server"));
        QVERIFY(server.isConnected());
        Portal fresh;
        OldPortal old;
        fresh.scheme = old.scheme = scheme;
        if (portal != QLatin1String("none")) {
            QObject *object =
                portal == QLatin1String("new") ? static_cast<QObject *>(&fresh) : &old;
            QVERIFY(server.registerObject(kPath, object, QDBusConnection::ExportAllSlots));
            QVERIFY(server.registerService(kService));
        }
        app::PortalBrightness brightness(connect(QStringLiteral("client")));
        // The constructor must return before the read has ended. The portal objects live on this
        // thread, so their answer comes only once the wait below runs the event loop.
        QVERIFY(!brightness.settled());
        QTRY_VERIFY_WITH_TIMEOUT(brightness.settled(), 5000);
        QCOMPARE(brightness.dark(), dark);
        // Frees the name for the next case; registerService on a new connection fails while
        // another one still owns it.
        server.unregisterService(kService);
        server.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(server.name());
    }

    // A portal that holds the call: light, and settled once the call's own
    // time limit has passed.
    void stalledPortalReadsAsLight()
    {
        QDBusConnection server = connect(QStringLiteral("server"));
        Portal portal;
        portal.scheme = 1;
        portal.stall = true;
        QVERIFY(server.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(kService));
        app::PortalBrightness brightness(connect(QStringLiteral("client")), 200);
        // Waiting for the call to arrive shows that the portal was really asked. Its scheme is 1,
        // so a value that got through would read as dark.
        QTRY_VERIFY_WITH_TIMEOUT(portal.calls == 1, 5000);
        QVERIFY(!brightness.dark());
        QTRY_VERIFY_WITH_TIMEOUT(brightness.settled(), 5000);
        QVERIFY(!brightness.dark());
        server.unregisterService(kService);
        QDBusConnection::disconnectFromBus(server.name());
    }

    void followsChanges()
    {
        QDBusConnection server = connect(QStringLiteral("server"));
        Portal portal;
        QVERIFY(server.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(kService));
        app::PortalBrightness brightness(connect(QStringLiteral("client")));
        QTRY_VERIFY_WITH_TIMEOUT(brightness.settled(), 5000);
        QVERIFY(!brightness.dark());
        QSignalSpy changed(&brightness, &app::PlatformBrightness::darkChanged);
        auto signal = [&](const QString &group, uint value) {
            QDBusMessage m =
                QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
            // The value needs the QDBusVariant wrapper to travel as a variant; a bare uint would
            // give the signal another signature.
            m << group << QStringLiteral("color-scheme")
              << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
            // Inside a lambda QVERIFY returns from the lambda only: a failed send marks the test
            // as failed, but the code after the call still runs.
            QVERIFY(server.send(m));
        };
        signal(QStringLiteral("org.freedesktop.appearance"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(brightness.dark(), 5000);
        QCOMPARE(changed.size(), 1);
        signal(QStringLiteral("org.example.other"), 2); // another group: ignored
        signal(QStringLiteral("org.freedesktop.appearance"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!brightness.dark(), 5000);
        QCOMPARE(changed.size(), 2);
        server.unregisterService(kService);
        QDBusConnection::disconnectFromBus(server.name());
    }

    void fixedBrightness()
    {
        app::FixedBrightness b(true);
        QVERIFY(b.dark());
        QSignalSpy changed(&b, &app::PlatformBrightness::darkChanged);
        b.set(true);
        // Read straight after set() with no wait, so a change has to be signalled from within
        // set() itself, and setting the same value must signal nothing.
        QCOMPARE(changed.size(), 0);
        b.set(false);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!b.dark());
    }
};

QTEST_MAIN(TestPlatformBrightness)
#include "tst_platform_brightness.moc"
