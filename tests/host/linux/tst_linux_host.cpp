#include "common/window_geometry.h"
#include "linux_window.h"
#include "quick_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString binDir()
{
    return qEnvironmentVariable("LW_BIN_DIR");
}

QProcessEnvironment programEnvironment()
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

} // namespace

class TestLinuxHost : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(!binDir().isEmpty(), "LW_BIN_DIR is not set"); }

    void programWithoutAppLibraryExitsOne()
    {
        // The program and its libraries without a data folder beside them.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList files =
            QDir(binDir()).entryList({"Ledgerwick", "*.so", "*.so.*"}, QDir::Files);
        for (const QString &f : files) {
            QVERIFY(QFile::copy(binDir() + "/" + f, dir.filePath(f)));
        }
        QFile::setPermissions(dir.filePath("Ledgerwick"),
                              QFile::permissions(binDir() + "/Ledgerwick"));
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.setWorkingDirectory(binDir()); // a data folder here must not be used
        p.start(dir.filePath("Ledgerwick"), {});
        QVERIFY2(p.waitForFinished(30000), "the program did not end within 30 s");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("data/app.so"), qPrintable(err));
        QVERIFY2(err.contains("cannot start"), qPrintable(err));
    }

    void programShowsTheAppAndExitsZeroWhenClosed()
    {
        QProcess p;
        auto env = programEnvironment();
        env.insert("LEDGERWICK_CLOSE_AFTER_FIRST_FRAME_FOR_TESTING", "1");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/Ledgerwick", {"a", "b"});
        QVERIFY2(p.waitForFinished(30000), "the program did not end within 30 s");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    // In this process: the window rules on the engine's view.
    void windowRules()
    {
        host::LinuxWindow window(vellum::Project::fromDataFolder(binDir().toStdString() + "/data"));
        QVERIFY(window.open("Ledgerwick", QPoint(10, 10), QSize(450, 1010)));
        QWindow *w = window.window();
        QVERIFY(w);
        QCOMPARE(w->title(), QStringLiteral("Ledgerwick"));
        QVERIFY(!(w->flags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w->isVisible()); // hidden until the first frame
        QTRY_VERIFY(w->isVisible());
        // showing the app's canvas.
        auto *quick = qobject_cast<QQuickWindow *>(w);
        QVERIFY(quick);
        QQuickItem *canvas = testsupport::findItem(quick->contentItem(), "canvas");
        QVERIFY(canvas && canvas->isVisible());

        // Fitted and centred in the screen's available area at scale 1.
        const QRect area = w->screen()->availableGeometry();
        const auto p =
            host::placeWindow(10, 10, 450, 1010, 96,
                              host::Rect{area.left(), area.top(), area.left() + area.width(),
                                         area.top() + area.height()});
        QCOMPARE(w->size(), QSize(p.width, p.height));
        // The window system may nudge the position by the frame it adds.
        const QMargins frame = w->frameMargins();
        QVERIFY2(qAbs(w->x() - p.x) <= frame.left() && qAbs(w->y() - p.y) <= frame.top(),
                 qPrintable(QStringLiteral("at %1,%2").arg(w->x()).arg(w->y())));
        QVERIFY(p.height <= area.height() && p.width <= area.width());

        // A resize the window did not ask for is brought back to 6 : 13.
        w->resize(450, 500);
        QTRY_COMPARE(w->size(), QSize(322, 700));
        w->resize(700, 1301);
        QTRY_COMPARE(w->size(), QSize(600, 1300));
        // and then stays: the correction does not feed itself.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(w->size(), QSize(600, 1300));

        // Never maximised (nor full screen): back in the normal state with the
        // size and place it had, not reshaped where the maximise put it.
        const QRect normal = w->geometry();
        const auto backWhereItWas = [&] {
            // The window system may nudge the position by the frame it adds.
            const QRect g = w->geometry();
            const QMargins m = w->frameMargins();
            return w->windowStates() == Qt::WindowNoState && g.size() == normal.size() &&
                   qAbs(g.x() - normal.x()) <= m.left() && qAbs(g.y() - normal.y()) <= m.top();
        };
        for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
            w->setWindowState(state);
            QTRY_VERIFY(!(w->windowStates() & state));
            QTRY_VERIFY2(backWhereItWas(), qPrintable(QStringLiteral("at %1,%2 %3x%4")
                                                          .arg(w->x())
                                                          .arg(w->y())
                                                          .arg(w->width())
                                                          .arg(w->height())));
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
            }
            QVERIFY(backWhereItWas());
        }
    }
};

QTEST_MAIN(TestLinuxHost)
#include "tst_linux_host.moc"
