// Renders one screen of the app offscreen to a PNG, with a fixture ledger:
//   lw-screenshot --scene NAME [--fixture demo] [--account NAME] [--size 450x975]
//                 [--dark] [--seed 0xAARRGGBB] [--now 2024-02-20T10:00] [--arg k=v]
//                 [--focus NAME] [--keys Right,Down] --out FILE.png
//   lw-screenshot --list
#include "app/app.h"
#include "fixture/screen_fixture.h"
#include "scene.h"
#include "kit/screen/app_services.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/providers.h"
#include "kit/screen/screen_clock.h"
#include "ledger/util/date_time_testing.h"
#include "vellum/app.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <cstdio>

namespace {

// Runs the event loop for at least ms milliseconds, so that timers, animations and repaints go on
// while main waits. The 20 bounds one pass: with settle(50), a pass begun at 49 ms may go on to
// about 69.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

// Ends with 2 when an argument is missing or does not read, and with 1 when the view cannot be
// built or the picture cannot be written. An unknown focus or key name only warns, and the picture
// is still taken.
int main(int argc, char **argv)
{
    // Both variables must be set before QGuiApplication is constructed, which loads the platform
    // plugin. A platform the caller named is kept, and an unset or empty one becomes offscreen;
    // the software renderer is forced either way, so no GPU is needed.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a screen of the app to a PNG."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("scene"), QStringLiteral("The scene to show."), QStringLiteral("name")},
        {QStringLiteral("list"), QStringLiteral("Lists the scenes.")},
        {QStringLiteral("fixture"),
         QStringLiteral(
             "The ledger: empty, demo, entries:N, locked, loading (its load never ends)."),
         QStringLiteral("name"), QStringLiteral("demo")},
        {QStringLiteral("account"), QStringLiteral("The fixture account shown."),
         QStringLiteral("name")},
        {QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"),
         QStringLiteral("450x975")},
        {QStringLiteral("dark"), QStringLiteral("Dark brightness (account or app).")},
        {QStringLiteral("seed"), QStringLiteral("The account's seed colour."),
         QStringLiteral("0xAARRGGBB")},
        {QStringLiteral("now"), QStringLiteral("The fixture's clock (local ISO time)."),
         QStringLiteral("time")},
        {QStringLiteral("arg"), QStringLiteral("A scene option."), QStringLiteral("key=value")},
        {QStringLiteral("focus"),
         QStringLiteral("Gives the item of that object name the focus, as Tab does."),
         QStringLiteral("name")},
        {QStringLiteral("keys"),
         QStringLiteral("Keys pressed once the scene shows (comma-separated Qt key names)."),
         QStringLiteral("keys")},
        {QStringLiteral("out"), QStringLiteral("The PNG to write."), QStringLiteral("file")},
    });
    parser.process(application);

    QTextStream err(stderr);
    if (parser.isSet(QStringLiteral("list"))) {
        QTextStream out(stdout);
        for (const auto &scene : std::as_const(screens::sceneRegistry())) {
            out << scene.name << "\t" << scene.description << "\n";
        }
        return 0;
    }
    const QString sceneName = parser.value(QStringLiteral("scene"));
    const auto found = screens::sceneRegistry().constFind(sceneName);
    if (found == screens::sceneRegistry().constEnd() || !parser.isSet(QStringLiteral("out"))) {
        err << "Give --scene (one of --list) and --out.\n";
        return 2;
    }
    const QStringList size = parser.value(QStringLiteral("size")).split(QLatin1Char('x'));
    // A missing or unreadable part becomes 0, which isEmpty() rejects: "450" gives 450 by 0 and
    // fails, while "450x975" passes. Negative sizes fail too.
    const QSize windowSize(size.value(0).toInt(), size.value(1).toInt());
    if (windowSize.isEmpty()) {
        err << "--size is WxH.\n";
        return 2;
    }
    ledger::DateTime now = screens::ScreenFixture::defaultNow();
    if (parser.isSet(QStringLiteral("now"))) {
        const auto parsed = ledger::DateTime::parse(parser.value(QStringLiteral("now")));
        if (!parsed) {
            err << "--now does not read as a time.\n";
            return 2;
        }
        now = *parsed;
    }
    // The clock stands still at this moment for the whole run, so the time taken to render does
    // not show in the picture. It is set before the fixture and the view are made, so they never
    // see the real time through it.
    ledger::setClockForTesting([now] { return now.microsecondsSinceEpoch(); });

    auto &binding = vellum::AppBinding::ensureInitialized();
    screens::ScreenFixture fixture(parser.value(QStringLiteral("fixture")), now);
    auto *root = new app::CoinvaleApp(binding, binding.qmlEngine());
    // Root is given pointers into the fixture, a local of main, so the fixture must stay alive for
    // as long as root uses them.
    root->setProviders(&fixture.providers());
    root->setServices(&fixture.services());
    if (!root->build()) {
        err << "The root view could not be built.\n";
        return 1;
    }
    QQuickWindow *window = binding.window();
    window->resize(windowSize);
    window->show();
    window->requestActivate();
    settle(200);

    screens::SceneContext context{fixture, fixture.services(), {}, false, false, 0, {}};
    const QString account = parser.value(QStringLiteral("account"));
    context.accountId =
        fixture.accountId(account.isEmpty() ? fixture.accountNames().value(0) : account);
    context.dark = parser.isSet(QStringLiteral("dark"));
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // Base 0 takes the base from the prefix: 0xFF336699 reads as hexadecimal, but FF336699
        // without the prefix does not read. Then hasSeed stays false and the run goes on without a
        // seed.
        context.seed = parser.value(QStringLiteral("seed")).toUInt(&ok, 0);
        context.hasSeed = ok;
    }
    for (const QString &arg : parser.values(QStringLiteral("arg"))) {
        // Splits at the first equals sign only, so title=a=b gives the key title and the value
        // a=b. An option without the sign gets an empty value.
        context.args.insert(arg.section(QLatin1Char('='), 0, 0), arg.section(QLatin1Char('='), 1));
    }
    // --dark holds for every scene: the desktop's brightness here, the
    // account's own where a scene shows an account.
    if (auto *brightness = qobject_cast<app::FixedBrightness *>(fixture.services().brightness())) {
        brightness->set(context.dark);
    }
    found->show(context);
    settle(600);
    // The frame is run by hand once the scene has had time to come up; the wait after it lets
    // whatever the frame changed reach the window.
    fixture.clock().runFrame();
    settle(300);
    if (parser.isSet(QStringLiteral("focus"))) {
        const QString name = parser.value(QStringLiteral("focus"));
        if (QQuickItem *item = screens::findItem(window->contentItem(), name)) {
            // The Tab reason matters: Qt Quick controls show their keyboard focus mark for it, but
            // not for a focus set without such a reason.
            item->forceActiveFocus(Qt::TabFocusReason);
        } else {
            err << "No item is named " << name << "; nothing is focused.\n";
        }
    }
    for (const QString &name :
         parser.value(QStringLiteral("keys")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QKeySequence sequence(name.trimmed());
        if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) {
            err << "No key is named " << name << "; it is left out.\n";
            continue;
        }
        // Only the first combination counts, with its modifiers, so Shift+Tab works as one name.
        // The events below carry no text: key handlers see them, but a letter types nothing into a
        // text field.
        const QKeyCombination combination = sequence[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        // Sent to the window, which hands keys to the item with active focus; that is why the
        // focus option is handled first. Delivery is synchronous, so events on the stack are
        // enough.
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
        settle(50);
    }
    settle(300);
    // The software renderer draws a node added to the scene after its first
    // frame (a tool button's focus or hover disc, first shown by --focus or
    // --keys) without the transforms above it, in the window's corner, until
    // a transform above changes. A passing change of the window's size
    // rescales the canvas and places every node again.
    window->resize(windowSize + QSize(1, 1));
    // The event loop has to run between the two sizes, so that 450x975 is really drawn at 451x976
    // before it goes back.
    settle(100);
    window->resize(windowSize);
    settle(200);

    const QImage image = window->grabWindow();
    // The image format follows the suffix of the file name, so a name without a known suffix fails
    // here and ends with 1.
    if (image.isNull() || !image.save(parser.value(QStringLiteral("out")))) {
        err << "The screen could not be written.\n";
        return 1;
    }
    // The fixture's store and services outlive the view.
    root->setProviders(nullptr);
    root->setServices(nullptr);
    return 0;
}
