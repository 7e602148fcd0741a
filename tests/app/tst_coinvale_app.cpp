/*
 * Builds the app's root object on the process-wide binding and checks start-up, the stretched
 * canvas and page navigation from C++. The slots run in declaration order and share state: the
 * first writes a page to disk, the next builds the app, and the later ones use the window and
 * navigator it leaves behind. Run without that build, the later slots have no app to look at.
 */
#include "app/app.h"
#include "quick_test_support.h"
#include "kit/services/navigator_key.h"
#include "vellum/app.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

class TestCoinvaleApp : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Points into m_dir, which removes its files when destroyed, so the page can be loaded only
    // while this object lives.
    QUrl m_page;
    app::CoinvaleApp *m_app = nullptr;

    // Needs the binding to exist already, so call it only after ensureInitialized().
    QQuickItem *content() { return vellum::AppBinding::instance()->window()->contentItem(); }

private slots:
    void initTestCase()
    {
        QFile page(m_dir.filePath("TestPage.qml"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The page declares tag so that a push can set it. It has both a Controls Label and a
        // plain Text because the two get their default font in different ways.
        page.write("import QtQuick\nimport QtQuick.Controls\n"
                   "Page { property string tag\n"
                   "  Label { objectName: \"label\"; text: \"Balance\" }\n"
                   "  Text { objectName: \"text\"; text: \"Total\" } }\n");
        page.close();
        m_page = QUrl::fromLocalFile(page.fileName());
    }

    void buildsOnceAndReleasesTheFirstFrame()
    {
        QVERIFY(!app::navigatorKey().currentState());
        QVERIFY(!app::navigatorKey().push(m_page)); // no navigator yet

        // A large system text size must not reach the app's text.
        QFont big = QGuiApplication::font();
        // Set before the app is built and never restored, so the font checks in
        // navigatorPushesFromCpp() still run under it.
        big.setPointSize(40);
        QGuiApplication::setFont(big);

        auto &binding = vellum::AppBinding::ensureInitialized();
        // Holding the frame back separates two moments: build() only schedules the release, and
        // the frame is allowed once spin() has run events.
        binding.deferFirstFrame();
        m_app = new app::CoinvaleApp(binding, binding.qmlEngine());
        QCOMPARE(m_app->title(), QStringLiteral("Coinvale"));
        QVERIFY(!m_app->theme()->dark());
        QVERIFY(m_app->build());
        QVERIFY(app::CoinvaleApp::firstFrameReleaseScheduled());
        QVERIFY(!binding.firstFrameAllowed());
        testsupport::spin();
        QVERIFY(binding.firstFrameAllowed());
        QVERIFY(m_app->logoRequested());
        QVERIFY(app::navigatorKey().currentState());
        QCOMPARE(app::navigatorKey().depth(), 1);
        QVERIFY(testsupport::findItem(content(), "homePage"));

        // A second build schedules no second release.
        auto *again = new app::CoinvaleApp(binding, binding.qmlEngine());
        QVERIFY(again->build());
        testsupport::spin();
        QVERIFY(!again->logoRequested());
        m_app = again;
    }

    void canvasStretchesToTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("canvas size") << QSize(450, 975);
        QTest::newRow("6 : 13, doubled") << QSize(900, 1950);
        // Only the width is stretched: 800 / 450 is about 1.78, while 975 / 975 is 1.
        QTest::newRow("wider than 6 : 13") << QSize(800, 975);
        // Only the height shrinks: 600 / 975 is about 0.62.
        QTest::newRow("shorter than 6 : 13") << QSize(450, 600);
    }
    void canvasStretchesToTheWindow()
    {
        QFETCH(QSize, window);
        auto *w = vellum::AppBinding::instance()->window();
        if (!w->isVisible()) {
            w->show(); // as the host does after the first frame
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        w->resize(window);
        // The window system reports the new size on a later turn.
        QTRY_COMPARE(w->contentItem()->size(), QSizeF(window));
        QQuickItem *canvas = testsupport::findItem(content(), "canvas");
        QVERIFY(canvas);
        QCOMPARE(canvas->size(), QSizeF(450, 975)); // laid out for the canvas
        // and drawn over the whole window, each axis on its own.
        QCOMPARE(canvas->mapRectToScene(QRectF(0, 0, 450, 975)).toRect(),
                 QRect(QPoint(0, 0), window));
    }

    void navigatorPushesFromCpp()
    {
        auto &key = app::navigatorKey();
        QVERIFY(key.push(m_page, {{"tag", "first"}}));
        QCOMPARE(key.depth(), 2);
        QQuickItem *top = key.currentState()->property("currentItem").value<QQuickItem *>();
        QVERIFY(top);
        QCOMPARE(top->property("tag").toString(), QStringLiteral("first"));

        // Text keeps its canvas size whatever the system's text size.
        QQuickItem *label = testsupport::findItem(top, "label");
        QQuickItem *text = testsupport::findItem(top, "text");
        QVERIFY(label && text);
        // A font sized in points reports a pixelSize() of -1, so a leak of the 40-point system
        // font would fail here.
        QCOMPARE(label->property("font").value<QFont>().pixelSize(),
                 app::CoinvaleApp::kTextPixelSize);
        QCOMPARE(text->property("font").value<QFont>().pixelSize(),
                 app::CoinvaleApp::kTextPixelSize);

        QVERIFY(key.pop());
        QCOMPARE(key.depth(), 1);
        QVERIFY(!key.pop()); // the home stays

        QVERIFY(key.push(m_page));
        QVERIFY(key.push(m_page));
        // Three pages are stacked by now, the home and two pushes. All of them go, the home
        // included, which leaves a depth of 1.
        QVERIFY(key.replaceAll(m_page, {{"tag", "fresh"}}));
        QCOMPARE(key.depth(), 1);
        top = key.currentState()->property("currentItem").value<QQuickItem *>();
        QCOMPARE(top->property("tag").toString(), QStringLiteral("fresh"));
    }
};

QTEST_MAIN(TestCoinvaleApp)
#include "tst_coinvale_app.moc"
