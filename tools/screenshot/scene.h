// A screen the screenshot command can show: a page pushed on the navigator
// or a dialog opened over the current page. Each feature registers its
// scenes in a file of scenes/ with LW_SCENE.
#pragma once

#include <QMap>
#include <QString>
#include <functional>

class QQuickItem;

namespace app {
class AppServices;
class SchemeColors;
} // namespace app

namespace screens {

class ScreenFixture;

struct SceneContext
{
    ScreenFixture &fixture;
    app::AppServices &services;
    // The account named by --account (the fixture's first one by default).
    QString accountId;
    // --dark and --seed as given (the scene applies them where they belong).
    bool dark = false;
    bool hasSeed = false;
    quint32 seed = 0;
    // Free options: --arg key=value.
    QMap<QString, QString> args;
};

struct Scene
{
    QString name;
    QString description;
    std::function<void(SceneContext &)> show;
};

QMap<QString, Scene> &sceneRegistry();

// The colours of the scene's account with --dark and --seed applied to it;
// null when the ledger has no account.
app::SchemeColors *accountColors(SceneContext &context);
// The item of that object name under root (items are not QObject children).
QQuickItem *findItem(QQuickItem *root, const QString &name);

struct SceneRegistrar
{
    SceneRegistrar(const QString &name, const QString &description,
                   std::function<void(SceneContext &)> show)
    {
        sceneRegistry().insert(name, Scene{name, description, std::move(show)});
    }
};

} // namespace screens

#define LW_SCENE_CAT2(a, b) a##b
#define LW_SCENE_CAT(a, b) LW_SCENE_CAT2(a, b)
// LW_SCENE("name", "what it shows", [](screens::SceneContext &c) { ... });
#define LW_SCENE(name, description, ...)                                                           \
    static const screens::SceneRegistrar LW_SCENE_CAT(lwScene, __LINE__)(name, description,        \
                                                                         __VA_ARGS__)
