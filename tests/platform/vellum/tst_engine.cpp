// The engine with the real app library the project builds.
#include "quick_test_support.h"
#include "vellum/app.h"
#include "vellum/plugin_registrar.h"
#include "vellum/vellum.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

QString binDir()
{
    return qEnvironmentVariable("LW_BIN_DIR");
}

struct ProjectStrings
{
    QByteArray assets, icu, library;
    std::vector<const char *> argv;
    VellumProject project{};

    ProjectStrings(const QString &dataFolder, std::vector<const char *> args = {})
        : assets((dataFolder + "/vellum_assets").toUtf8())
        , icu((dataFolder + "/icudtl.dat").toUtf8())
        , library((dataFolder + "/app.so").toUtf8())
        , argv(std::move(args))
    {
        project.struct_size = sizeof(VellumProject);
        project.assets_path = assets.constData();
        project.icu_data_path = icu.constData();
        project.app_library_path = library.constData();
        project.argc = int(argv.size());
        project.argv = argv.data();
    }
};

void countCall(void *userData)
{
    ++*static_cast<int *>(userData);
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(!binDir().isEmpty(), "LW_BIN_DIR is not set"); }

    void missingAppLibrary_data()
    {
        QTest::addColumn<QString>("dataFolder");
        QTest::newRow("no such folder") << QDir::currentPath() + "/nowhere";
        // Relative paths resolve against the program's folder, not the working folder.
        QTest::newRow("relative, beside the program") << "data";
    }
    void missingAppLibrary()
    {
        QFETCH(QString, dataFolder);
        ProjectStrings p(dataFolder);
        VellumViewControllerRef controller = VellumViewControllerCreate(450, 975, &p.project);
        QVERIFY(!controller);
        QVERIFY(!vellum::AppBinding::instance());
        VellumViewControllerDestroy(controller); // NULL is fine
    }

    // One app per process: the app releases its first frame once per process.
    void runsTheAppAndReportsItsFirstFrame()
    {
        // The working folder is the test's home, not the build tree: the
        // relative path must resolve against this program's folder.
        const QString relative =
            QDir(QCoreApplication::applicationDirPath()).relativeFilePath(binDir() + "/data");
        ProjectStrings p(relative, {"a", "b"});
        VellumViewControllerRef controller = VellumViewControllerCreate(450, 975, &p.project);
        QVERIFY(controller);
        VellumEngineRef engine = VellumViewControllerGetEngine(controller);
        VellumViewRef view = VellumViewControllerGetView(controller);
        QVERIFY(engine && view);
        QVERIFY(VellumViewGetNativeWindow(view) != 0);
        QVERIFY(!VellumViewControllerHandleTopLevelWindowMessage(controller, nullptr, 0, 0, 0,
                                                                 nullptr));

        // Plugins register before the app's entry function runs.
        VellumPluginRegistrarRef registrar = VellumEngineGetPluginRegistrar(engine, "probe");
        QCOMPARE(VellumEngineGetPluginRegistrar(engine, "probe"), registrar);
        QCOMPARE(QByteArray(VellumPluginRegistrarGetName(registrar)), QByteArray("probe"));
        vellum::PluginRegistrar::from(registrar)->messenger().setMethodHandler(
            "test/probe",
            [](const QString &method, const QCborValue &,
               std::shared_ptr<vellum::MethodReply> reply) { reply->success(method); });

        int frames = 0;
        VellumEngineSetNextFrameCallback(engine, countCall, &frames);
        QCOMPARE(frames, 0); // nothing happens before the event loop runs

        QWindow *window = reinterpret_cast<QWindow *>(view);
        QTRY_COMPARE(frames, 1);
        QVERIFY(!window->isVisible()); // showing it is the host's part

        auto *binding = vellum::AppBinding::instance();
        QVERIFY(binding);
        QVERIFY(binding->firstFrameAllowed());
        QCOMPARE(binding->entryPointArguments(), (QStringList{"a", "b"}));
        QCOMPARE(QDir::cleanPath(binding->assetPath("assets/images/logo.png")),
                 QDir::cleanPath(binDir() + "/data/vellum_assets/assets/images/logo.png"));

        // The app's messenger is the one the plugins registered on.
        QString answer;
        binding->messenger().invokeMethod("test/probe", "ping", {},
                                          [&](const QCborValue &v) { answer = v.toString(); }, {});
        QTRY_COMPARE(answer, QStringLiteral("ping"));

        // A host can answer a channel with bytes alone, without the C++ messenger.
        VellumPluginRegistrarSetMessageHandler(
            registrar, "test/bytes",
            [](const uint8_t *message, size_t size, VellumMessageReplyRef reply, void *) {
                const QCborValue call = QCborValue::fromCbor(
                    QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)));
                const QByteArray out = vellum::Messenger::encodeSuccess(
                    call.toMap().value(QStringLiteral("method")).toString() + "!");
                VellumMessageReplySend(reply, reinterpret_cast<const uint8_t *>(out.constData()),
                                       size_t(out.size()));
            },
            nullptr);
        QString bytesAnswer;
        binding->messenger().invokeMethod("test/bytes", "getSystemTimeZone", {},
                                          [&](const QCborValue &v) { bytesAnswer = v.toString(); },
                                          {});
        QTRY_COMPARE(bytesAnswer, QStringLiteral("getSystemTimeZone!"));

        // The root view is in the view, and the logo made it into the cache.
        auto *quickWindow = qobject_cast<QQuickWindow *>(window);
        QVERIFY(quickWindow);
        auto *canvas = testsupport::findItem(quickWindow->contentItem(), "canvas");
        QVERIFY(canvas);
        QCOMPARE(canvas->size(), QSizeF(450, 975));
        QQuickItem *logo = nullptr;
        QTRY_VERIFY((logo = testsupport::findItem(quickWindow->contentItem(), "logoCache")));
        QTRY_COMPARE(logo->property("status").toInt(), 1); // Image.Ready

        // Shown, it draws; a later next-frame callback fires after a frame.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        int later = 0;
        VellumEngineSetNextFrameCallback(engine, countCall, &later);
        VellumViewControllerForceRedraw(controller);
        QTRY_COMPARE(later, 1);
        QCOMPARE(frames, 1); // the first callback fired once
        const QImage shot = quickWindow->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.pixelColor(shot.width() / 2, shot.height() / 2).alpha() > 0);

        QVERIFY(VellumGetDpiForMonitor(0) >= 96);
        QCOMPARE(VellumEngineRequestedExitCode(engine), -1);
        binding->exitApp(3);
        QCOMPARE(VellumEngineRequestedExitCode(engine), 3);

        VellumViewControllerDestroy(controller);
        QVERIFY(!vellum::AppBinding::instance());
    }
};

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
