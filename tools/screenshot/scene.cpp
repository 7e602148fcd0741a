// What the scenes share: the registry and their small helpers.
#include "scene.h"

#include "ledger/records/account_state.h"
#include "accounts/view_model/account_theme.h"
#include "kit/screen/app_services.h"
#include "kit/screen/providers.h"

#include <QQuickItem>

namespace screens {
// Keeps the scenes under their names and gives them two shared helpers. LW_SCENE objects insert
// themselves during static initialisation, so the map is a function-local static, built on first
// use whichever source file comes first. A later scene of the same name replaces the earlier one.
QMap<QString, Scene> &sceneRegistry()
{
    static QMap<QString, Scene> scenes;
    return scenes;
}
app::SchemeColors *accountColors(SceneContext &c)
{
    if (c.accountId.isEmpty()) {
        return nullptr;
    }
    auto &state = c.services.providers()->accountState(c.accountId);
    state.setDarkMode(c.dark);
    if (c.hasSeed) {
        state.setSeedColor(c.seed);
    }
    // The theme is left alive on return, because callers hand its colours to dialogs that stay
    // open.
    auto *theme = new app::AccountTheme(&c.services);
    theme->setServices(&c.services);
    theme->setAccountId(c.accountId);
    return theme->colors();
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace screens
