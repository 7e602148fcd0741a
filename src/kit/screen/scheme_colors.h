// A colour scheme as QML sees it: one colour property per role.
#pragma once

#include "ledger/theme/color_scheme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// Declares one role as a read-only property with its getter. The argument is at once the property
// name, the getter name and the ledger::ColorScheme member, so all three must match:
// LW_SCHEME_ROLE(primary) reads m_scheme.primary. QColor::fromRgba takes the value as 0xAARRGGBB
// and keeps its alpha. The expansion ends in private:, so the code after the last use must set its
// own access.
#define LW_SCHEME_ROLE(role)                                                                       \
    Q_PROPERTY(QColor role READ role NOTIFY changed)                                               \
public:                                                                                            \
    QColor role() const                                                                            \
    {                                                                                              \
        return QColor::fromRgba(m_scheme.role);                                                    \
    }                                                                                              \
                                                                                                   \
private:

// Keeps its own copy of a scheme, from which the getters work out each colour when read. One
// changed signal serves every property, so a new scheme makes QML read again all the roles it has
// bound.
class SchemeColors : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    LW_SCHEME_ROLE(primary)
    LW_SCHEME_ROLE(onPrimary)
    LW_SCHEME_ROLE(primaryContainer)
    LW_SCHEME_ROLE(onPrimaryContainer)
    LW_SCHEME_ROLE(secondary)
    LW_SCHEME_ROLE(onSecondary)
    LW_SCHEME_ROLE(secondaryContainer)
    LW_SCHEME_ROLE(onSecondaryContainer)
    LW_SCHEME_ROLE(tertiary)
    LW_SCHEME_ROLE(onTertiary)
    LW_SCHEME_ROLE(tertiaryContainer)
    LW_SCHEME_ROLE(onTertiaryContainer)
    LW_SCHEME_ROLE(error)
    LW_SCHEME_ROLE(onError)
    LW_SCHEME_ROLE(errorContainer)
    LW_SCHEME_ROLE(onErrorContainer)
    LW_SCHEME_ROLE(background)
    LW_SCHEME_ROLE(onBackground)
    LW_SCHEME_ROLE(surface)
    LW_SCHEME_ROLE(onSurface)
    LW_SCHEME_ROLE(surfaceVariant)
    LW_SCHEME_ROLE(onSurfaceVariant)
    LW_SCHEME_ROLE(outline)
    LW_SCHEME_ROLE(outlineVariant)
    LW_SCHEME_ROLE(shadow)
    LW_SCHEME_ROLE(scrim)
    LW_SCHEME_ROLE(inverseSurface)
    LW_SCHEME_ROLE(onInverseSurface)
    LW_SCHEME_ROLE(inversePrimary)
    LW_SCHEME_ROLE(surfaceTint)
    LW_SCHEME_ROLE(surfaceContainerHighest)

public:
    explicit SchemeColors(const ledger::ColorScheme &scheme, QObject *parent = nullptr)
        : QObject(parent)
        , m_scheme(scheme)
    {
    }
    bool dark() const { return m_scheme.dark; }
    const ledger::ColorScheme &scheme() const { return m_scheme; }
    void setScheme(const ledger::ColorScheme &scheme)
    {
        // An equal scheme ends here without a signal, so bindings are not evaluated again for
        // nothing. The copy is replaced before the signal because bindings call the getters while
        // it is being emitted.
        if (!(scheme == m_scheme)) {
            m_scheme = scheme;
            emit changed();
        }
    }

signals:
    void changed();

private:
    ledger::ColorScheme m_scheme;
};

#undef LW_SCHEME_ROLE

} // namespace app
