// Every screen from the keyboard alone: on each page and dialog the
// screenshot command can show, every item a mouse can press is reached by
// Tab (or by the arrows inside one Tab stop, such as a list's rows), is in
// view when it has the focus, and Enter or Space does what a press does;
// Enter in a one-line field moves on or submits. Each scene runs in a
// process of its own (this program, started again), so no scene inherits
// what another left behind; the table below holds the few places that are
// meant to differ, each with its reason.
#include "app/app.h"
#include "app_root_support.h"
#include "fixture/screen_fixture.h"
#include "qml_flow_support.h"
#include "quick_test_support.h"
#include "scene.h"
#include "kit/screen/app_services.h"
#include "kit/screen/dialog_host.h"
#include "kit/screen/message_area.h"
#include "kit/screen/navigator.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/screen_clock.h"
#include "kit/screen/sponsored_content.h"
#include "ledger/util/date_time_testing.h"
#include "vellum/app.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QMetaMethod>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

// The variable that makes this program audit one scene instead of testing.
constexpr const char *kSceneVariable = "LW_KEYS_SCENE";

// Sponsored content that never shows: no page comes between a key and what
// it acts on.
class QuietSponsored final : public app::SponsoredContent
{
public:
    QCoro::Task<bool> showAdIfAllowed() override { co_return false; }
    QCoro::Task<void> showOnFirstInteraction() override { co_return; }
};

bool inside(const QQuickItem *item, const QQuickItem *root)
{
    for (; item; item = item->parentItem()) {
        if (item == root) {
            return true;
        }
    }
    return false;
}

// QObject::isSignalConnected is for an object's own use; a test may ask it
// from outside through a pointer to the member.
struct SignalPeek : QObject
{
    using QObject::isSignalConnected;
};

// Whether any of the object's signals of these names has a receiver (QML
// handlers such as onClicked count).
bool handled(const QObject *object, std::initializer_list<const char *> names)
{
    constexpr auto isConnected = &SignalPeek::isSignalConnected;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) {
            continue;
        }
        for (const char *name : names) {
            if (method.name() == name && (object->*isConnected)(method)) {
                return true;
            }
        }
    }
    return false;
}

bool shown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0) {
            return false;
        }
    }
    return true;
}

QString nameOf(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->objectName().isEmpty()) {
            return item->objectName();
        }
    }
    return QStringLiteral("?");
}

// What the user hears for an item: its accessible name or that of the
// nearest item around it that has one (below the named item).
QString spokenName(const QQuickItem *item)
{
    const QString named = nameOf(item);
    for (; item && item->objectName() != named; item = item->parentItem()) {
        const QString name = testsupport::accessibleName(const_cast<QQuickItem *>(item));
        if (!name.isEmpty()) {
            return name;
        }
    }
    return item ? testsupport::accessibleName(const_cast<QQuickItem *>(item)) : QString();
}

enum class Kind
{
    Button, // a control a click presses
    Mouse,  // a mouse area with a handler
    Tap,    // an item with a tap handler
    Field,  // a one-line text field
};

struct Target
{
    Kind kind;
    QPointer<QQuickItem> item; // the pressed item (a tap handler's parent)
    QPointer<QObject> handler;
    QString key;
};

// How to get to an item from the scene's first focus: Tab so many times,
// then an arrow so many times inside the list that Tab reached.
struct Path
{
    int tabs = 0;
    int arrows = 0;
    Qt::Key arrow = Qt::Key_Down;
};

// One scene, audited in this process.
class SceneAudit
{
public:
    SceneAudit(screens::ScreenFixture &fixture, const screens::Scene &scene,
               screens::SceneContext &context)
        : m_fixture(fixture)
        , m_scene(scene)
        , m_context(context)
        , m_host(qobject_cast<app::QmlDialogHost *>(fixture.services().dialogs()))
        , m_window(vellum::AppBinding::ensureInitialized().window())
    {
    }

    // The findings, one a line: "unreached KEY", "unpressed KEY",
    // "hidden NAME", "enter KEY", "pressed KEY", "empty".
    QStringList run()
    {
        QStringList findings;
        if (!show()) {
            return {QStringLiteral("broken the scene did not settle")};
        }
        const QList<Target> targets = collect();
        if (targets.isEmpty()) {
            findings.append(QStringLiteral("empty"));
        }
        QHash<QString, Path> paths;
        walk(targets, paths, findings);
        for (const Target &target : targets) {
            if (!paths.contains(target.key)) {
                findings.append(QStringLiteral("unreached ") + target.key);
            }
        }
        for (const Target &target : targets) {
            const auto path = paths.constFind(target.key);
            if (path == paths.constEnd()) {
                continue;
            }
            findings.append(press(target.key, target.kind, *path));
        }
        return findings;
    }

private:
    QQuickItem *find(const QString &name) const
    {
        return testsupport::findItem(m_window->contentItem(), name);
    }
    void key(Qt::Key code)
    {
        QTest::keyClick(m_window, code);
        testsupport::spin();
    }
    // What the screen is now: dialogs, pages, open lists, the message, the
    // texts shown and the switches' states.
    QString state() const
    {
        QStringList parts;
        parts << QString::number(m_host->openCount())
              << QString::number(quintptr(m_host->topDialog()))
              << QString::number(m_fixture.services().navigator()->depth())
              << m_fixture.services().messages()->current();
        if (QQuickItem *stack = find(QStringLiteral("navigator"))) {
            parts << QString::number(
                quintptr(stack->property("currentItem").value<QQuickItem *>()));
        }
        if (QQuickItem *popups = find(QStringLiteral("popupLayer"))) {
            int open = 0;
            for (QQuickItem *child : popups->childItems()) {
                open += child->isVisible() ? 1 : 0;
            }
            parts << QString::number(open);
        }
        for (QQuickItem *root : scope()) {
            testsupport::findVisible(root, [&](QQuickItem *item) {
                if (item->inherits("QQuickText")) {
                    parts << item->property("text").toString();
                }
                if (item->inherits("QQuickAbstractButton") &&
                    item->property("checkable").toBool()) {
                    parts << QString::number(item->property("checked").toBool());
                }
                return false;
            });
        }
        return parts.join(QLatin1Char('|'));
    }
    // Waits until the screen holds still: no page moving, the top dialog
    // faded in, the same state twice running.
    bool settle()
    {
        QString last;
        for (int i = 0; i < 100; ++i) {
            testsupport::spin();
            QTest::qWait(20);
            QQuickItem *stack = find(QStringLiteral("navigator"));
            const bool busy = stack && stack->property("busy").toBool();
            QQuickItem *top = m_host->topDialog();
            const bool fading = top && top->opacity() < 1;
            const QString now = state() + QString::number(quintptr(m_window->activeFocusItem()));
            if (!busy && !fading && now == last) {
                m_fixture.clock().runFrame();
                testsupport::spin();
                return true;
            }
            last = now;
        }
        return false;
    }
    // The scene afresh: every dialog closed, the overview alone, then the
    // scene's own steps.
    bool show()
    {
        for (int i = 0; i < 10 && m_host->topDialog(); ++i) {
            QMetaObject::invokeMethod(m_host->topDialog(), "close", Q_ARG(QVariant, QVariant()));
        }
        if (!QTest::qWaitFor([this] { return m_host->openCount() == 0; }, 3000)) {
            return false;
        }
        if (QQuickItem *popups = find(QStringLiteral("popupLayer"))) {
            for (QQuickItem *child : popups->childItems()) {
                if (child->objectName() == QLatin1String("dropdownList")) {
                    child->deleteLater();
                }
            }
        }
        m_fixture.services().navigator()->replaceWithHome();
        if (!settle()) {
            return false;
        }
        m_window->contentItem()->forceActiveFocus();
        m_scene.show(m_context);
        return settle();
    }
    // Where the mouse can press: the top dialog, or the page; and the lists
    // open in the popup layer.
    QList<QQuickItem *> scope() const
    {
        QList<QQuickItem *> roots;
        if (QQuickItem *top = m_host->topDialog()) {
            roots.append(top);
            if (QQuickItem *popups = find(QStringLiteral("popupLayer"))) {
                roots.append(popups);
            }
        } else {
            roots.append(m_window->contentItem());
        }
        return roots;
    }
    QList<Target> collect() const
    {
        QList<Target> targets;
        QHash<QString, int> seen;
        auto add = [&](Kind kind, QQuickItem *item, QObject *handler) {
            if (!shown(item) || !item->isEnabled() || item->width() <= 0 || item->height() <= 0) {
                return;
            }
            const QString prefix[] = {QStringLiteral("button"), QStringLiteral("mouse"),
                                      QStringLiteral("tap"), QStringLiteral("field")};
            QString key = prefix[int(kind)] + QLatin1Char(':') + nameOf(item);
            const QString spoken = spokenName(item);
            if (!spoken.isEmpty() && spoken != nameOf(item)) {
                key += QLatin1Char('[') + spoken + QLatin1Char(']');
            }
            const int ordinal = seen[key]++;
            if (ordinal > 0) {
                key += QLatin1Char('#') + QString::number(ordinal);
            }
            targets.append({kind, item, handler, key});
        };
        for (QQuickItem *root : scope()) {
            testsupport::findVisible(root, [&](QQuickItem *item) {
                if (item->inherits("QQuickAbstractButton")) {
                    if (item->property("checkable").toBool() ||
                        handled(item, {"clicked", "pressed", "released", "toggled"})) {
                        add(Kind::Button, item, item);
                    }
                } else if (item->inherits("QQuickMouseArea")) {
                    // (A mouse area's own "enabled" is whether it takes the mouse.)
                    if (item->property("enabled").toBool() &&
                        handled(item, {"clicked", "pressed", "released", "doubleClicked"})) {
                        add(Kind::Mouse, item, item);
                    }
                } else if (item->inherits("QQuickTextInput") &&
                           !item->property("readOnly").toBool()) {
                    add(Kind::Field, item, item);
                }
                for (QObject *child : item->children()) {
                    if (child->inherits("QQuickTapHandler") &&
                        child->property("enabled").toBool() &&
                        handled(child, {"tapped", "singleTapped", "doubleTapped"})) {
                        add(Kind::Tap, item, child);
                    }
                }
                return false;
            });
        }
        return targets;
    }
    // The item the keyboard is on: the focused item, or the current row of
    // the list that has the focus.
    static bool reaches(const QQuickItem *focus, const QQuickItem *current, const Target &target)
    {
        if (!target.item) {
            return false;
        }
        if (focus == target.item || inside(focus, target.item)) {
            return true;
        }
        return current && (current == target.item || inside(target.item, current));
    }
    // The list the focus is in (a list gives its current row the focus).
    static QQuickItem *listOf(QQuickItem *focus)
    {
        for (QQuickItem *item = focus; item; item = item->parentItem()) {
            if (item->inherits("QQuickItemView")) {
                return item;
            }
        }
        return nullptr;
    }
    static QQuickItem *currentRow(QQuickItem *focus)
    {
        if (QQuickItem *list = listOf(focus)) {
            return list->property("currentItem").value<QQuickItem *>();
        }
        return nullptr;
    }
    // Whether the focused item shows: inside the window and inside every
    // list or page that scrolls around it.
    bool inView(QQuickItem *item) const
    {
        const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!inWindow.intersects(QRectF(QPointF(0, 0), m_window->size()))) {
            return false;
        }
        for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable") || !view->clip()) {
                continue;
            }
            const QRectF rect =
                item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
            if (rect.bottom() <= 0 || rect.top() >= view->height()) {
                return false;
            }
        }
        return true;
    }
    // Tab round the scene once; inside each list, the arrows through its
    // rows. Records the first way to each target (by its key: a list may
    // reuse a row's item for another row as it scrolls).
    void walk(const QList<Target> &targets, QHash<QString, Path> &paths, QStringList &findings)
    {
        QSet<QString> wanted;
        for (const Target &target : targets) {
            wanted.insert(target.key);
        }
        QList<QQuickItem *> stops;
        QList<QQuickItem *> walkedLists;
        auto record = [&](QQuickItem *focus, QQuickItem *current, const Path &path) {
            for (const Target &target : collect()) {
                if (wanted.contains(target.key) && !paths.contains(target.key) &&
                    reaches(focus, current, target)) {
                    paths.insert(target.key, path);
                }
            }
        };
        for (int tabs = 1; tabs <= 120; ++tabs) {
            key(Qt::Key_Tab);
            QQuickItem *focus = m_window->activeFocusItem();
            if (!focus || stops.contains(focus)) {
                break;
            }
            stops.append(focus);
            findings.append(QStringLiteral("stop ") + nameOf(focus));
            if (!inView(focus)) {
                findings.append(QStringLiteral("hidden ") + nameOf(focus));
            }
            record(focus, nullptr, {tabs, 0});
            QQuickItem *list = listOf(focus);
            if (!list || walkedLists.contains(list)) {
                continue;
            }
            walkedLists.append(list);
            const int count = list->property("count").toInt();
            const bool grid = list->inherits("QQuickGridView");
            const bool across = grid || list->property("orientation").toInt() == Qt::Horizontal;
            const Qt::Key forward = across ? Qt::Key_Right : Qt::Key_Down;
            const Qt::Key backward = across ? Qt::Key_Left : Qt::Key_Up;
            const int start = list->property("currentIndex").toInt();
            const QPointer<QQuickItem> landed(focus);
            record(focus, currentRow(focus), {tabs, 0, forward});
            // From the row Tab lands on to the last, then back to the first.
            for (const Qt::Key arrow : {forward, backward}) {
                list->setProperty("currentIndex", start);
                for (int arrows = 1; arrows < count; ++arrows) {
                    key(arrow);
                    QQuickItem *now = m_window->activeFocusItem();
                    if (listOf(now) != list) {
                        break;
                    }
                    record(now, currentRow(now), {tabs, arrows, arrow});
                }
            }
            // Back to where Tab found the list, for the rest of the round.
            list->setProperty("currentIndex", start);
            (landed ? landed.data() : list)->forceActiveFocus(Qt::TabFocusReason);
        }
    }
    // A press may wait a moment before it acts (a button that first takes
    // the focus from a field): the clock moves on past such waits.
    void afterPress()
    {
        settle();
        m_fixture.clock().advance(300);
        settle();
    }
    const Target *refind(const QString &key)
    {
        m_current = collect();
        for (const Target &target : m_current) {
            if (target.key == key) {
                return &target;
            }
        }
        return nullptr;
    }
    // On the scene afresh: the way to the target, then Enter (and Space
    // when Enter did nothing). A field passes when Enter moves on, submits
    // or says why it cannot.
    QString press(const QString &key, Kind kind, const Path &path)
    {
        if (!show()) {
            return QStringLiteral("broken the scene did not settle again for ") + key;
        }
        for (int i = 0; i < path.tabs; ++i) {
            this->key(Qt::Key_Tab);
        }
        for (int i = 0; i < path.arrows; ++i) {
            this->key(path.arrow);
        }
        const Target *target = refind(key);
        QQuickItem *focus = m_window->activeFocusItem();
        if (!target ||
            !reaches(focus, path.arrows > 0 || listOf(focus) ? currentRow(focus) : nullptr,
                     *target)) {
            return QStringLiteral("unreached ") + key + QStringLiteral(" (the second time)");
        }
        const QString before = state();
        this->key(Qt::Key_Return);
        afterPress();
        QQuickItem *now = m_window->activeFocusItem();
        // A field passes on to the next stop of the chain too.
        const bool movedOn = kind == Kind::Field && now && now != focus && now->activeFocusOnTab();
        if (state() != before || movedOn) {
            return QStringLiteral("pressed ") + key;
        }
        if (kind == Kind::Field) {
            return QStringLiteral("enter ") + key;
        }
        this->key(Qt::Key_Space);
        afterPress();
        return (state() != before ? QStringLiteral("pressed ") : QStringLiteral("unpressed ")) +
               key;
    }

    screens::ScreenFixture &m_fixture;
    const screens::Scene &m_scene;
    screens::SceneContext &m_context;
    app::QmlDialogHost *m_host;
    QQuickWindow *m_window;
    QList<Target> m_current;
};

// The child: shows one scene and prints its findings.
int auditOneScene(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTextStream out(stdout);
    const QString name = qEnvironmentVariable(kSceneVariable);
    const auto found = screens::sceneRegistry().constFind(name);
    if (found == screens::sceneRegistry().constEnd()) {
        out << "broken no scene is named " << name << "\n";
        return 1;
    }
    const ledger::DateTime now = screens::ScreenFixture::defaultNow();
    ledger::setClockForTesting([now] { return now.microsecondsSinceEpoch(); });
    auto &binding = vellum::AppBinding::ensureInitialized();
    screens::ScreenFixture fixture(QStringLiteral("demo"), now, nullptr,
                                   std::make_shared<QuietSponsored>());
    app::CoinvaleApp *root = testsupport::buildApp(binding, fixture);
    if (!root) {
        out << "broken the root view was not built\n";
        return 1;
    }
    QQuickWindow *window = binding.window();
    window->resize(450, 975);
    window->show();
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window)) {
        out << "broken the window never became active\n";
        return 1;
    }
    screens::SceneContext context{fixture, fixture.services(), {}, false, false, 0, {}};
    const QString account = qEnvironmentVariable("LW_KEYS_ACCOUNT");
    context.accountId =
        fixture.accountId(account.isEmpty() ? fixture.accountNames().value(0) : account);
    for (const QString &arg :
         qEnvironmentVariable("LW_KEYS_ARGS").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        context.args.insert(arg.section(QLatin1Char('='), 0, 0), arg.section(QLatin1Char('='), 1));
    }
    SceneAudit audit(fixture, *found, context);
    for (const QString &line : audit.run()) {
        out << line << "\n";
    }
    out.flush();
    root->setProviders(nullptr);
    root->setServices(nullptr);
    return 0;
}

struct Row
{
    QString tag;
    QString scene;
    QString args;
    QString account;
};

// Every scene as it opens, and the variants that show other rows.
QList<Row> rows()
{
    // The kit's sample sheet is no screen of the app.
    const QStringList left{QStringLiteral("kit-gallery")};
    QList<Row> all;
    for (const screens::Scene &scene : std::as_const(screens::sceneRegistry())) {
        if (!left.contains(scene.name)) {
            all.append({scene.name, scene.name, {}, {}});
        }
    }
    for (int tab = 1; tab <= 4; ++tab) {
        all.append({QStringLiteral("account-shell tab %1").arg(tab),
                    QStringLiteral("account-shell"),
                    QStringLiteral("tab=%1").arg(tab),
                    {}});
    }
    all.append({QStringLiteral("settings with a password"),
                QStringLiteral("settings"),
                {},
                QStringLiteral("Private")});
    all.append({QStringLiteral("overview settings, signed in"),
                QStringLiteral("overview-settings"),
                QStringLiteral("user=google"),
                {}});
    all.append({QStringLiteral("savings withdraw"),
                QStringLiteral("savings"),
                QStringLiteral("dialog=withdraw"),
                {}});
    all.append({QStringLiteral("savings options"),
                QStringLiteral("savings"),
                QStringLiteral("dialog=options"),
                {}});
    all.append(
        {QStringLiteral("calendar day"), QStringLiteral("calendar"), QStringLiteral("day=20"), {}});
    all.append({QStringLiteral("create account, list open"),
                QStringLiteral("create-account"),
                QStringLiteral("list=1"),
                {}});
    all.append({QStringLiteral("export sheet, saved place"),
                QStringLiteral("export-sheet"),
                QStringLiteral("location=/tmp/exports"),
                {}});
    return all;
}

struct Audit
{
    QString output;
    QString errors;
    int exitCode = -1;
    bool done = false;
};

// Runs the audits of all rows, three processes at a time; an audit that has
// not ended after ten minutes in all is stopped and reported.
QHash<QString, Audit> runAudits()
{
    QHash<QString, Audit> results;
    QTemporaryDir homes;
    QList<Row> waiting = rows();
    const qsizetype total = waiting.size();
    std::vector<std::unique_ptr<QProcess>> running;
    std::function<void()> startNext = [&] {
        if (waiting.isEmpty()) {
            return;
        }
        const Row row = waiting.takeFirst();
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A press may export a file: each scene has folders of its own.
        const QString home =
            homes.path() + QLatin1Char('/') + QString::number(total - waiting.size());
        for (const char *folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                   "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"}) {
            const QString path = home + QLatin1Char('/') + QString::fromLatin1(folder).toLower();
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(folder), path);
        }
        environment.insert(QString::fromLatin1(kSceneVariable), row.scene);
        environment.insert(QStringLiteral("LW_KEYS_ARGS"), row.args);
        environment.insert(QStringLiteral("LW_KEYS_ACCOUNT"), row.account);
        child->setProcessEnvironment(environment);
        QProcess *process = child.get();
        QObject::connect(process, &QProcess::finished, process, [&, process, tag = row.tag] {
            Audit &audit = results[tag];
            audit.output = QString::fromUtf8(process->readAllStandardOutput());
            audit.errors = QString::fromUtf8(process->readAllStandardError());
            audit.exitCode =
                process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            audit.done = true;
            QMetaObject::invokeMethod(process, startNext, Qt::QueuedConnection);
        });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [&, process, tag = row.tag](QProcess::ProcessError error) {
                             if (error != QProcess::FailedToStart) {
                                 return;
                             }
                             Audit &audit = results[tag];
                             audit.errors = process->errorString();
                             audit.done = true;
                             QMetaObject::invokeMethod(process, startNext, Qt::QueuedConnection);
                         });
        process->start(QCoreApplication::applicationFilePath(), {});
        running.push_back(std::move(child));
    };
    for (int i = 0; i < 3; ++i) {
        startNext();
    }
    if (!QTest::qWaitFor([&] { return results.size() == total; }, 600000)) {
        qWarning("Some scenes' audits did not end in ten minutes; they are stopped.");
    }
    for (const auto &process : running) {
        process->disconnect();
        process->kill();
        process->waitForFinished(3000);
    }
    return results;
}

} // namespace

class TestKeyboardReach : public QObject
{
    Q_OBJECT

    QHash<QString, Audit> m_audits;

private slots:
    void initTestCase() { m_audits = runAudits(); }

    void everyPressableItemFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("args");
        for (const Row &row : rows()) {
            QTest::newRow(qPrintable(row.tag)) << row.scene << row.args;
        }
    }
    void everyPressableItemFromTheKeyboard()
    {
        QFETCH(QString, scene);
        QFETCH(QString, args);
        const Audit audit = m_audits.value(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY2(audit.done, "the scene's audit did not end in time");
        const QString output = audit.output;
        QVERIFY2(audit.exitCode == 0, qPrintable(output + audit.errors));

        // What is meant to differ, and why: a pattern over "scene args|finding".
        static const QList<std::pair<QRegularExpression, const char *>> expected{
            // A tap outside a dialog closes it: Escape does that.
            {QRegularExpression(QStringLiteral(R"(\|unreached mouse:barrier\[Dismiss\]$)")),
             "Escape"},
            // Lists whose keys belong to another item: the currency field's
            // Up and Down move through its list and Enter picks; the date
            // picker's arrows move a day or a week. Each is tested on its own.
            {QRegularExpression(QStringLiteral(R"(\|unreached mouse:currencyOptions\[)")),
             "the field's arrows"},
            {QRegularExpression(QStringLiteral(R"(^date-picker.*\|unreached mouse:monthGrid\[)")),
             "the grid's arrows"},
            // Pressing the tab shown, or the chosen category, changes nothing.
            {QRegularExpression(
                 QStringLiteral(R"(^account-shell.*\|unpressed button:destinationPress(#\d)?(\[[^\]]*\])?$)")),
             "already shown"},
            {QRegularExpression(QStringLiteral(
                 R"(^entry-editor.*\|unpressed (button|tap):categoryTileSpend(\[Spend\])?$)")),
             "already chosen"},
            // These open the system's file picker or browser, which the
            // fixture answers with nothing.
            {QRegularExpression(
                 QStringLiteral(R"(^overview-settings.*\|unpressed button:importRow)")),
             "the file picker"},
            {QRegularExpression(QStringLiteral(
                 R"(^overview-settings-sign-in-failed.*\|unpressed button:signInRow)")),
             "the sign-in fails again, as before"},
            // "Set" with the fields empty does nothing and says nothing.
            {QRegularExpression(QStringLiteral(
                 R"(^set-new-password.*\|(unpressed button:setButton|enter field:field\[Confirm password\]))")),
             "nothing to set"},
            // Enter in the unlock field does nothing, and in the removal's
            // field only leaves the field: the lock asks for its button.
            {QRegularExpression(QStringLiteral(R"(^unlock.*\|enter field:field\[Password\]$)")),
             "Enter does nothing"},
            {QRegularExpression(QStringLiteral(R"(^remove-password .*\|enter field:)")),
             "Enter leaves the field"},
        };

        QStringList faults;
        int pressed = 0;
        const QString row = scene + QLatin1Char(' ') + args + QLatin1Char('|');
        for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("pressed "))) {
                ++pressed;
                continue;
            }
            if (line.startsWith(QLatin1String("stop ")) || line == QLatin1String("empty")) {
                continue;
            }
            const bool meant = std::any_of(expected.begin(), expected.end(), [&](const auto &e) {
                return e.first.match(row + line).hasMatch();
            });
            if (!meant) {
                faults.append(line);
            }
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("\n") + faults.join(QLatin1Char('\n'))));
        qInfo("%d items pressed from the keyboard", pressed);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kSceneVariable)) {
        return auditOneScene(argc, argv);
    }
    QGuiApplication application(argc, argv);
    TestKeyboardReach test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard_reach.moc"
