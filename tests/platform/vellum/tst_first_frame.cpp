// The first frame and post-frame callbacks, on an engine without an app
// library (what app code gets from AppBinding::ensureInitialized()).
#include "engine.h"
#include "quick_test_support.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

QUrl writeQml(QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
        qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    return QUrl::fromLocalFile(f.fileName());
}

} // namespace

class TestFirstFrame : public QObject
{
    Q_OBJECT
private slots:
    void heldUntilBuiltAndAllowed()
    {
        QTemporaryDir dir;
        auto &binding = vellum::AppBinding::ensureInitialized();
        QCOMPARE(&vellum::AppBinding::ensureInitialized(), &binding); // one binding
        auto &engine = static_cast<vellum::internal::Engine &>(binding);

        QStringList log;
        engine.setNextFrameCallback([&] { log << "frame"; });
        binding.deferFirstFrame();
        binding.deferFirstFrame(); // two holds need two releases
        binding.addPostFrameCallback([&] { log << "before build"; });
        testsupport::spin();
        QCOMPARE(log, QStringList{}); // nothing built yet

        const QUrl broken = writeQml(dir, "Broken.qml", "import QtQuick\nItem { nonsense: }\n");
        QVERIFY(!binding.runRootView(broken));
        testsupport::spin();
        QCOMPARE(log, QStringList{}); // a failed build is no build

        QObject probe;
        probe.setObjectName("probe");
        const QUrl root = writeQml(
            dir, "Root.qml",
            "import QtQuick\nItem { objectName: probeObject ? probeObject.objectName : \"\" }\n");
        QVERIFY(binding.runRootView(root, {{"probeObject", &probe}}));
        QVERIFY(engine.rootItem());
        QCOMPARE(engine.rootItem()->objectName(), QStringLiteral("probe"));
        QCOMPARE(engine.rootItem()->size(), QSizeF(engine.window()->size()));
        QCOMPARE(log, QStringList{}); // callbacks wait for the next turn
        testsupport::spin();
        QCOMPARE(log, QStringList{"before build"});
        QVERIFY(!binding.firstFrameAllowed()); // still held

        binding.addPostFrameCallback([&] { log << "after build"; });
        binding.allowFirstFrame();
        testsupport::spin();
        QCOMPARE(log, (QStringList{"before build", "after build"}));
        QVERIFY(!binding.firstFrameAllowed());

        binding.allowFirstFrame();
        QVERIFY(binding.firstFrameAllowed());
        QCOMPARE(log.size(), 2); // reported on the next turn, not inside the call
        testsupport::spin();
        QCOMPARE(log, (QStringList{"before build", "after build", "frame"}));

        // Released once: later holds change nothing, the callback fired once.
        binding.deferFirstFrame();
        binding.allowFirstFrame();
        testsupport::spin();
        QCOMPARE(log.count("frame"), 1);
        QVERIFY(binding.firstFrameAllowed());

        // A hidden window draws nothing, so a later next-frame callback fires
        // on the next turn instead.
        engine.setNextFrameCallback([&] { log << "next"; });
        testsupport::spin();
        QCOMPARE(log.last(), QStringLiteral("next"));
    }
};

QTEST_MAIN(TestFirstFrame)
#include "tst_first_frame.moc"
