/*
 * Sends key presses to a QML TextInput that carries one of the amount validators, then compares
 * the text and caret the field ends up with. Each typing test builds its own window through
 * makeField, so no text or focus carries over between tests. Keys go to the window and reach the
 * field through its focus, and results are read back as properties of the root object.
 */
#include "kit/widgets/amount_validators.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <memory>

// Types into a real TextInput: the validators rewrite text and caret, which
// only works if the field takes both back.
class TestAmountValidators : public QObject
{
    Q_OBJECT

private:
    // Builds a window whose root is one TextInput; validator is the QML type name pasted into the
    // source. Returns null if the QML does not load or the window is never exposed, so callers
    // check before typing.
    std::unique_ptr<QQuickView> makeField(const QByteArray &validator)
    {
        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(300, 60);
        const QByteArray qml = "import QtQuick\nimport Coinvale.Kit\n"
                               "TextInput { focus: true; validator: " +
                               validator + " {} }\n";
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl());
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (item == nullptr) {
            return nullptr;
        }
        // Makes the item the view's root object, which text() and caret() read.
        view->setContent(QUrl(), &component, item);
        view->show();
        view->requestActivate();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            return nullptr;
        }
        // Key events sent to the window are delivered to the item with active focus, so without
        // this the typed keys could miss the field.
        item->forceActiveFocus();
        return view;
    }

    // QTest::keyClicks takes widgets only.
    static void type(QQuickView &view, const char *keys)
    {
        // One click per character makes the validator run on every intermediate text, not once on
        // the finished one.
        for (const char *key = keys; *key != '\0'; ++key) {
            QTest::keyClick(&view, *key);
        }
    }

    static QString text(QQuickView &view) { return view.rootObject()->property("text").toString(); }
    static int caret(QQuickView &view)
    {
        return view.rootObject()->property("cursorPosition").toInt();
    }

private slots:
    void initTestCase()
    {
        // Keep the types' library loaded before the first QML import.
        QVERIFY(app::ThousandsSeparatorValidator::staticMetaObject.className() != nullptr);
    }

    void freeAmountIsGroupedWhileTyping()
    {
        auto view = makeField("ThousandsSeparatorValidator");
        QVERIFY2(view, "the field did not load");
        type(*view, "1234567");
        QCOMPARE(text(*view), QStringLiteral("1,234,567"));
        // Seven digits and two commas put the end of the text at 9.
        QCOMPARE(caret(*view), 9);
    }

    void freeAmountKeepsATypedPoint()
    {
        auto view = makeField("ThousandsSeparatorValidator");
        QVERIFY2(view, "the field did not load");
        // An unfinished fraction must survive, or the next digit would join the whole part.
        type(*view, "1234.");
        QCOMPARE(text(*view), QStringLiteral("1,234."));
        QCOMPARE(caret(*view), 6);
        type(*view, "5");
        QCOMPARE(text(*view), QStringLiteral("1,234.5"));
        QCOMPARE(caret(*view), 7);
    }

    void pointAloneBecomesZeroPoint()
    {
        auto view = makeField("ThousandsSeparatorValidator");
        QVERIFY2(view, "the field did not load");
        type(*view, ".5");
        QCOMPARE(text(*view), QStringLiteral("0.5"));
        // Two keys give three characters, so the caret has to move past the added zero as well.
        QCOMPARE(caret(*view), 3);
    }

    void digitInsertedInTheMiddleKeepsTheCaretBehindIt()
    {
        auto view = makeField("ThousandsSeparatorValidator");
        QVERIFY2(view, "the field did not load");
        type(*view, "1234");
        // In "1,234" position 2 lies just behind the comma. Typing 9 there gives "1,9234",
        // regrouped to "19,234", where position 2 is again right behind the 9.
        view->rootObject()->setProperty("cursorPosition", 2);
        type(*view, "9");
        QCOMPARE(text(*view), QStringLiteral("19,234"));
        QCOMPARE(caret(*view), 2);
    }

    void wholeAmountRefusesOtherCharacters()
    {
        auto view = makeField("WholeNumberValidator");
        QVERIFY2(view, "the field did not load");
        // The letter and the point are dropped while the digits around them stay, which leaves
        // 12345.
        type(*view, "12a3.45");
        QCOMPARE(text(*view), QStringLiteral("12,345"));
        QCOMPARE(caret(*view), 6);
        // Removing the 5 leaves "12,34", so the comma has to move for the text to become "1,234".
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QCOMPARE(text(*view), QStringLiteral("1,234"));
    }
};

// A window needs a GUI application object, which the guiless main does not create.
QTEST_MAIN(TestAmountValidators)
#include "tst_amount_validators.moc"
