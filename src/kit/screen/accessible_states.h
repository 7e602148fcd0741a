// What assistive technology reads of a Qt Quick item, completed: the
// toolkit's own interface for an item (role, name, actions, text) reports a
// switched-off control as enabled and an item clipped away by its list or
// popup as showing. Installing these states wraps each item's interface and
// adds both:
// - disabled (and not focusable) while the item is not enabled, announced
//   when that changes;
// - off screen while the item lies wholly outside a clipping item around it
//   (a row scrolled out of its list) or outside the window.
// An item that declares the property readerRole is reported with that role:
// a control's own role otherwise wins over its Accessible.role. One that
// declares readerName is read by that name (a password field's name set
// through Accessible.name does not reach the bus).
#pragma once

class QQuickItem;

namespace app {

// Installs the wrapping for every Qt Quick item whose interface is made from
// now on. Safe to call more than once; later calls do nothing.
void installAccessibleStates();

// Whether the item lies wholly outside a clipping item around it or outside
// its window's content.
[[nodiscard]] bool isClippedAway(const QQuickItem *item);

} // namespace app
