// The Linux program in a real X server (Xvfb), as other X clients meet it:
// a window manager's maximise leaves its size and place alone, and a window
// destroyed by another client ends the program as a close does. Skipped where
// Xvfb (or, for the maximise, a window manager) is not installed.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <cstring>
#include <functional>
#include <xcb/xcb.h>

namespace {

QString binDir()
{
    return qEnvironmentVariable("LW_BIN_DIR");
}

// Polls the condition every 50 ms until it holds or the time is up; false
// then. Only bounds a wait: every check is of a state, never of a time.
bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

QByteArray textProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    QByteArray text;
    if (reply) {
        text = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                          xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return text;
}

QList<xcb_atom_t> atomsProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr);
    QList<xcb_atom_t> atoms;
    if (reply) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            atoms.append(values[i]);
        }
        std::free(reply);
    }
    return atoms;
}

// An X server of the test's own, with a window manager when one is named.
class XSession
{
public:
    ~XSession()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
        for (QProcess *p : {&m_windowManager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(5000);
            }
        }
    }

    // False with the reason in why().
    bool start(const QString &windowManager)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            m_why = QStringLiteral("Xvfb is not installed");
            return false;
        }
        // The server picks a free display and writes its number to fd 1.
        m_server.start(xvfb,
                       {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(5000) || !waitFor(
                                                  [this] {
                                                      m_server.waitForReadyRead(50);
                                                      m_display += m_server.readAllStandardOutput();
                                                      return m_display.contains('\n');
                                                  },
                                                  10000)) {
            m_why = QStringLiteral("Xvfb named no display within 10 s");
            return false;
        }
        m_display = ":" + m_display.trimmed();
        m_connection = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            m_why = QStringLiteral("no connection to the test's X server");
            return false;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        if (!windowManager.isEmpty()) {
            const QString wm = QStandardPaths::findExecutable(windowManager);
            if (wm.isEmpty()) {
                m_why = windowManager + QStringLiteral(" is not installed");
                return false;
            }
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", QString::fromLatin1(m_display));
            m_windowManager.setProcessEnvironment(env);
            m_windowManager.start(wm, {});
            // It is running once it owns the screen's manager selection.
            const xcb_atom_t selection = atom(m_connection, "WM_S0");
            if (!waitFor(
                    [&] {
                        xcb_get_selection_owner_reply_t *r = xcb_get_selection_owner_reply(
                            m_connection, xcb_get_selection_owner(m_connection, selection),
                            nullptr);
                        const bool owned = r && r->owner != XCB_WINDOW_NONE;
                        std::free(r);
                        return owned;
                    },
                    10000)) {
                m_why = windowManager + QStringLiteral(" did not take the screen within 10 s");
                return false;
            }
        }
        return true;
    }

    QString why() const { return m_why; }
    QByteArray display() const { return m_display; }
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // The viewable window titled so, at any depth (a window manager puts it
    // in a frame of its own); none yet: XCB_WINDOW_NONE.
    xcb_window_t findWindow(const QByteArray &title) const { return find(m_root, title); }

    // The window's place on the screen and its size.
    QRect geometry(xcb_window_t w) const
    {
        xcb_get_geometry_reply_t *g =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, w), nullptr);
        xcb_translate_coordinates_reply_t *t = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, w, m_root, 0, 0), nullptr);
        QRect r;
        if (g && t) {
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        }
        std::free(g);
        std::free(t);
        return r;
    }

private:
    xcb_window_t find(xcb_window_t parent, const QByteArray &title) const
    {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        xcb_window_t found = XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable) {
                continue;
            }
            if (textProperty(m_connection, children[i], XCB_ATOM_WM_NAME) == title) {
                found = children[i];
            } else {
                found = find(children[i], title);
            }
        }
        std::free(tree);
        return found;
    }

    QProcess m_server;
    QProcess m_windowManager;
    QByteArray m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QString m_why;
};

// The program on the session's display, with the test's own home.
struct Program
{
    QProcess process;

    void start(const XSession &x)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(x.display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process.start(binDir() + "/Ledgerwick", {});
        process.waitForStarted(10000);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

class TestLinuxHostX11 : public QObject
{
    Q_OBJECT

    // Starts the session and the program and answers its shown window.
    xcb_window_t startShown(XSession &x, Program &program, const QString &windowManager)
    {
        if (!x.start(windowManager)) {
            return XCB_WINDOW_NONE;
        }
        program.start(x);
        xcb_window_t w = XCB_WINDOW_NONE;
        waitFor(
            [&] {
                w = x.findWindow("Ledgerwick");
                return w != XCB_WINDOW_NONE || program.process.state() == QProcess::NotRunning;
            },
            60000);
        return w;
    }

private slots:
    void initTestCase() { QVERIFY2(!binDir().isEmpty(), "LW_BIN_DIR is not set"); }

    // What the window manager does for its Maximise button, a double-click on
    // the caption or the window menu: the window asks nothing of the sort,
    // keeps its size and its place, and is not left maximised.
    void maximiseLeavesSizeAndPlace()
    {
        XSession x;
        Program program;
        const xcb_window_t w = startShown(x, program, QStringLiteral("openbox"));
        if (!x.why().isEmpty()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY2(w != XCB_WINDOW_NONE, "the program showed no window within 60 s");
        xcb_connection_t *c = x.connection();
        // Placed once shown; the manager may move it once into its frame.
        QRect before;
        QVERIFY2(waitFor(
                     [&] {
                         const QRect now = x.geometry(w);
                         const bool settled = now == before && now.isValid();
                         before = now;
                         QThread::msleep(200);
                         return settled;
                     },
                     10000),
                 "the window did not settle within 10 s");

        const xcb_atom_t state = atom(c, "_NET_WM_STATE");
        const xcb_atom_t vert = atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
        const xcb_atom_t horz = atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = w;
        message.type = state;
        message.data.data32[0] = 1; // add
        message.data.data32[1] = vert;
        message.data.data32[2] = horz;
        message.data.data32[3] = 1; // from an application, as a pager asks
        xcb_send_event(c, 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c);

        // However the manager answers, the window ends where it was, as it
        // was, and stays there.
        const auto restored = [&] {
            const QList<xcb_atom_t> states = atomsProperty(c, w, state);
            return x.geometry(w) == before && !states.contains(vert) && !states.contains(horz);
        };
        int steady = 0;
        const bool held = waitFor(
            [&] {
                steady = restored() ? steady + 1 : 0;
                return steady >= 20; // a second of checks in a row
            },
            15000);
        const QRect after = x.geometry(w);
        QVERIFY2(held, qPrintable(QStringLiteral("the window is at %1,%2 %3x%4, was at %5,%6 %7x%8")
                                      .arg(after.x())
                                      .arg(after.y())
                                      .arg(after.width())
                                      .arg(after.height())
                                      .arg(before.x())
                                      .arg(before.y())
                                      .arg(before.width())
                                      .arg(before.height())));
        QVERIFY2(!program.process.waitForFinished(0), "the program ended");
    }

    // Destroyed by another client, the window takes the program with it: it
    // ends as a close ends it (what it holds written, exit code 0).
    void windowDestroyedByAnotherClientEndsTheProgram()
    {
        XSession x;
        Program program;
        const xcb_window_t w = startShown(x, program, QString());
        if (!x.why().isEmpty()) {
            QSKIP(qPrintable(x.why()));
        }
        QVERIFY2(w != XCB_WINDOW_NONE, "the program showed no window within 60 s");
        xcb_destroy_window(x.connection(), w);
        xcb_flush(x.connection());
        QVERIFY2(program.process.waitForFinished(30000),
                 "the program kept running without its window for 30 s");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLinuxHostX11)
#include "tst_linux_host_x11.moc"
