// What the overview's page actions share between their files: the
// dialogs they start without waiting and the colours of the overview.
#pragma once

#include <QVariant>
#include <qcoro/qcorotask.h>

namespace app {

class AppServices;

// Lets a dialog that nobody waits for run to its end; its errors are dropped.
QCoro::Task<void> detach(QCoro::Task<QVariant> dialog);

// The overview's colours for a dialog request: its dialogs match the page.
[[nodiscard]] QVariant homeColorsOf(const AppServices *services);

} // namespace app
