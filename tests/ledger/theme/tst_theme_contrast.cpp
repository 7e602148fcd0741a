// Every text and icon the screens draw, as the colour roles they take,
// measured against the ground it sits on in each of the 20 account themes
// in light and dark and in the overview's orange theme in both
// brightnesses: text needs 4.5:1, large text, icons and outlines 3:1.
//
// Each row names the QML file and the expression it draws with, and the test
// checks the file still uses it: change a colour in QML and this table must
// follow.
#include "accounts/pages/settings_page_model.h"
#include "kit/screen/app_services.h"
#include "kit/screen/platform_brightness.h"
#include "kit/screen/scheme_colors.h"
#include "ledger/theme/color_scheme.h"
#include "ledger/theme/hct.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>
#include <functional>

using ledger::ColorScheme;

namespace {

// A colour of a scheme, possibly translucent.
using Paint = std::function<quint32(const ColorScheme &)>;

// Captures which member to read, not its value. The read waits until a scheme is passed in, which
// lets a table built once be measured against many schemes.
Paint role(quint32 ColorScheme::*r)
{
    return [r](const ColorScheme &s) { return s.*r; };
}

// Ignores the scheme, for colours the QML writes as literals. The value is ARGB, so an opaque
// colour needs its leading ff.
Paint fixed(quint32 argb)
{
    return [argb](const ColorScheme &) { return argb; };
}

// Replaces the paint's alpha and does not multiply it, so any alpha it had is lost. The value must
// lie in 0 to 255: 256 would shift out of the top byte and leave the colour fully transparent. The
// result is still translucent and has to be composited before its contrast means anything.
Paint withAlpha(Paint paint, int alpha)
{
    return [paint, alpha](const ColorScheme &s) {
        return (paint(s) & 0x00ffffffu) | (quint32(alpha) << 24);
    };
}

// The light and the dark look of one spot.
Paint byBrightness(Paint light, Paint dark)
{
    // The choice is made on each call from the scheme's own flag, so a single row covers both
    // brightnesses. Both paints are captured by value and outlive the arguments.
    return [light, dark](const ColorScheme &s) { return s.dark ? dark(s) : light(s); };
}

// top drawn over an opaque base.
quint32 composite(quint32 top, quint32 base)
{
    // The base's own alpha is never read, so the base has to be opaque already. Example:
    // 0x8a000000 over 0xffffa500 has a = 138/255, which keeps 117/255 of the base: red 255 becomes
    // 117, green 165 becomes 76, blue stays 0, giving 0xff754c00.
    const double a = (top >> 24) / 255.0;
    // Blends the stored 8-bit values directly, without converting to linear light, and shifts the
    // result back to its place so that the three channels can be OR-ed together.
    auto channel = [&](int shift) {
        const double t = (top >> shift) & 0xff;
        const double b = (base >> shift) & 0xff;
        return quint32(std::lround(t * a + b * (1 - a))) << shift;
    };
    // The result is forced opaque, so it can serve as the base of a further layer.
    return 0xff000000u | channel(16) | channel(8) | channel(0);
}

// Both paints get the same scheme. The result is opaque, so calls can be nested as long as the
// innermost base is opaque.
Paint over(Paint top, Paint base)
{
    return [top, base](const ColorScheme &s) { return composite(top(s), base(s)); };
}

// Qt.tint(base, tint): the tint's colour laid over the base by its alpha.
Paint tinted(Paint base, quint32 tint)
{
    // The alpha byte of the tint carries its strength. For the 0.10 in CreateAccountDialog.qml,
    // 0.10 * 255 = 25.5, which rounds to 26 or 0x1a, and the green of 0.647 becomes 165 or 0xa5:
    // together 0x1affa500.
    return over(fixed(tint), base);
}

// Where a row applies.
enum Screens
{
    // Values are single bits, because contrast() tests them with &. Both is 3 and matches each
    // test, so such a row is measured in the schemes of both groups. A new kind of screen needs
    // the next free bit, 4, and its own block in contrast().
    Account = 1,
    Overview = 2,
    Both = Account | Overview,
};

// One spot on a screen. The QML fields tie the row to the source, and the paints restate in C++
// what that source draws. Nothing derives one from the other, so they have to be changed together.
struct Pair
{
    // Also becomes the name of the test's data row, so it should be unique in the table.
    const char *name;
    const char *qmlFile;
    // Searched for as exact text anywhere in the file, so reformatting the QML expression, even
    // its spaces, fails the row. One occurrence is enough, and the search doesn't tell which item
    // it belongs to.
    const char *qmlUses;
    // May be translucent: contrast() lays it over bg before measuring.
    Paint fg;
    // Should be opaque. A ground that is itself a translucent layer is built with over(), so that
    // it blends with what really lies beneath it.
    Paint bg;
    // The lowest ratio that passes; a ratio exactly equal to it is accepted.
    double minimum;
    int screens;
    // Set where the design fixes both colours and they fall short: the
    // reason, and whether it holds in dark brightness only.
    const char *fixedBecause = nullptr;
    // Read only when fixedBecause is set. Left false, the exemption covers light and dark alike.
    bool fixedInDarkOnly = false;
};

constexpr double kText = 4.5;
constexpr double kLarge = 3.0; // large text, icons, outlines

// These three paints are set up before main() runs, while the table that copies them is built on
// the first call of pairs(), so they are ready in time.
const Paint kDialogGround = byBrightness(fixed(0xffffffffu), role(&ColorScheme::surface));
// In light brightness this is black at alpha 0xde, or 222/255. Over the white dialog ground 33/255
// of the white remains, so the colour measured is 0xff212121.
const Paint kDialogText = byBrightness(fixed(0xde000000u), role(&ColorScheme::onSurface));
// Plain black or white, independent of the theme's roles. Only the dark flag of the scheme matters
// here.
const Paint kOverviewForeground = byBrightness(fixed(0xff000000u), fixed(0xffffffffu));

// Built once, on the first call, and returned by reference. The order stays the same for the whole
// run, which matters because contrast_data() hands out positions and contrast() looks them up
// again. References to rows stay valid as well.
const QList<Pair> &pairs()
{
    using S = ColorScheme;
    // Alphas are the QML fraction times 255: 0.6 gives 153, 0.12 gives 30.6 and is written as 31.
    // Where the QML lays one translucent colour on another, both sides must be spelled out, as in
    // the keyboard-highlighted rows, whose ground is onSurface at 31 over surface. Rows that give
    // a reason at the end are still checked against their QML file, but not measured in the
    // brightnesses the reason covers.
    static const QList<Pair> table{
        // Account pages
        {"card text", "AccountPage.qml", "page.colors.onSurface", role(&S::onSurface),
         role(&S::surface), kText, Account},
        {"page text on the background", "CalendarPage.qml", "color: page.colors.onSurface",
         role(&S::onSurface), role(&S::background), kText, Account},
        {"muted entry lines", "TransactionCard.qml", "colors.onSurfaceVariant",
         role(&S::onSurfaceVariant), role(&S::surface), kText, Account},
        {"tonal buttons", "TonalButton.qml", "colors.onSecondaryContainer",
         role(&S::onSecondaryContainer), role(&S::secondaryContainer), kText, Account},
        {"currency badge", "AccountShell.qml", "color: shell.colors.onPrimaryContainer",
         role(&S::onPrimaryContainer), role(&S::primaryContainer), kText, Account},
        {"navigation labels", "AccountShell.qml", "shell.colors.onSurfaceVariant",
         role(&S::onSurfaceVariant), role(&S::surfaceVariant), kText, Account},
        {"selected navigation label", "AccountShell.qml", "shell.colors.onSurface",
         role(&S::onSurface), role(&S::surfaceVariant), kText, Account},
        {"selected navigation icon", "AccountShell.qml", "shell.colors.onSecondaryContainer",
         role(&S::onSecondaryContainer), role(&S::secondaryContainer), kLarge, Account},
        {"small floating buttons", "SmallFab.qml", "colors.onPrimaryContainer",
         role(&S::onPrimaryContainer), role(&S::primaryContainer), kLarge, Account},
        {"small floating button focus ring", "SmallFab.qml", "button.colors.primary",
         role(&S::primary), role(&S::background), kLarge, Account},
        {"date picker focused day ring", "DatePickerDialog.qml", "border.color: dialog.onSurface",
         role(&S::onSurface), role(&S::surface), kLarge, Account},
        {"theme colour list", "SettingsPage.qml", "color: page.colors.surfaceContainerHighest",
         role(&S::onSurface), role(&S::surfaceContainerHighest), kText, Account},
        {"settings captions", "SettingsPage.qml",
         "Qt.rgba(colors.onSurface.r, colors.onSurface.g, colors.onSurface.b, 0.7)",
         over(withAlpha(role(&S::onSurface), 178), role(&S::surface)), role(&S::surface), kText,
         Account},
        {"withdraw field labels", "SavingsFormField.qml",
         "Qt.alpha(field.colors.onSurface, 200 / 255)",
         over(withAlpha(role(&S::onSurface), 200), role(&S::surfaceContainerHighest)),
         role(&S::surfaceContainerHighest), kText, Account},
        {"lock field labels", "LockField.qml", "root.colors.onSurfaceVariant",
         role(&S::onSurfaceVariant), kDialogGround, kText, Account},

        // Dialogs, in the account's theme or the overview's
        {"dialog title and message", "AlertDialogFrame.qml", "dark ? colors.onSurface", kDialogText,
         kDialogGround, kText, Both},
        {"dialog text buttons", "ConfirmDeleteDialog.qml", "dialog.colors.primary",
         role(&S::primary), kDialogGround, kText, Both},
        {"filled dialog buttons", "PassphraseDialog.qml", "dialog.colors.onPrimary",
         role(&S::onPrimary), role(&S::primary), kText, Both},
        {"passphrase error", "PassphraseDialog.qml", "dialog.colors.error", role(&S::error),
         kDialogGround, kText, Both},
        {"field text", "LabeledTextField.qml", "colors.onSurface", role(&S::onSurface),
         role(&S::surfaceContainerHighest), kText, Both},
        {"field labels", "LabeledTextField.qml", "colors.onSurfaceVariant",
         role(&S::onSurfaceVariant), role(&S::surfaceContainerHighest), kText, Both},
        {"focused field labels", "LabeledTextField.qml", "colors.primary", role(&S::primary),
         role(&S::surfaceContainerHighest), kText, Both},
        {"field labels with an error", "LabeledTextField.qml", "colors.error", role(&S::error),
         role(&S::surfaceContainerHighest), kText, Both},
        {"field outlines", "LabeledTextField.qml", "field.colors.outline", role(&S::outline),
         role(&S::surfaceContainerHighest), kLarge, Both},
        {"currency error", "SearchableCurrencyDropdown.qml", "picker.colors.error", role(&S::error),
         kDialogGround, kText, Both},
        {"errors in Create New Account", "CreateAccountDialog.qml",
         "Qt.tint(dialog.colors.surfaceContainerHighest, Qt.rgba(1, 0.647, 0, 0.10))",
         role(&S::error), tinted(role(&S::surfaceContainerHighest), 0x1affa500u), kText, Both},
        {"currency rows", "SearchableCurrencyDropdown.qml",
         "color: picker.colors ? picker.colors.onSurface", role(&S::onSurface), role(&S::surface),
         kText, Both},
        {"keyboard-highlighted currency row", "SearchableCurrencyDropdown.qml",
         "Qt.alpha(picker.colors.onSurface, 0.12)", role(&S::onSurface),
         over(withAlpha(role(&S::onSurface), 31), role(&S::surface)), kText, Both},
        {"keyboard highlight mark", "SearchableCurrencyDropdown.qml",
         "color: picker.colors ? picker.colors.primary", role(&S::primary), role(&S::surface),
         kLarge, Both},
        {"selected currency badge", "SearchableCurrencyDropdown.qml", "picker.colors.onPrimary",
         role(&S::onPrimary), role(&S::primary), kText, Both},
        {"currency badges", "SearchableCurrencyDropdown.qml",
         "picker.colors.surfaceContainerHighest", role(&S::onSurface),
         role(&S::surfaceContainerHighest), kText, Both},

        {"entry editor field labels", "EntryTextField.qml",
         "Qt.rgba(field.onSurface.r, field.onSurface.g, field.onSurface.b, 0.74)",
         over(withAlpha(role(&S::onSurface), 189), role(&S::surfaceContainerHighest)),
         role(&S::surfaceContainerHighest), kText, Account},
        {"entry editor field outline", "EntryTextField.qml",
         "Qt.rgba(field.onSurface.r, field.onSurface.g, field.onSurface.b, 0.6)",
         over(withAlpha(role(&S::onSurface), 153), role(&S::surface)),
         role(&S::surfaceContainerHighest), kLarge, Account},
        {"delete button text", "ConfirmDeleteDialog.qml", "fillColor: \"#D32F2F\"",
         fixed(0xffffffffu), fixed(0xffd32f2fu), kText, Both},

        // Focus marks: each ring against what is around it
        {"back button focus ring", "AccountShell.qml", "markColor: appBar.foreground",
         byBrightness(fixed(0xff000000u), fixed(0xffffffffu)),
         byBrightness(fixed(0xffffffffu), fixed(0xff000000u)), kLarge, Account},
        {"recurring log back focus ring", "RecurringLogPage.qml",
         "markColor: page.colors.onSurface", role(&S::onSurface), role(&S::background), kLarge,
         Account},
        {"calendar month buttons focus ring", "CalendarPage.qml",
         "markColor: page.colors.onSurface", role(&S::onSurface), role(&S::background), kLarge,
         Account},
        {"date picker month buttons focus ring", "DatePickerDialog.qml",
         "markColor: dialog.onSurface", role(&S::onSurface), role(&S::surface), kLarge, Account},
        {"overview gear focus ring", "AccountOverviewPage.qml", "markColor: page.foreground",
         kOverviewForeground, role(&S::surface), kLarge, Overview},
        {"passphrase eye focus ring", "PassphraseDialog.qml", "markColor: dialog.textColor",
         kDialogText, kDialogGround, kLarge, Both},
        {"filled button focus ring", "KitButton.qml", "markColor: filled ? fillColor : textColor",
         role(&S::primary), kDialogGround, kLarge, Both},
        {"text button focus ring", "KitButton.qml", "border.color: button.markColor",
         role(&S::primary), kDialogGround, kLarge, Both},
        {"delete button focus ring", "ConfirmDeleteDialog.qml", "fillColor: \"#D32F2F\"",
         fixed(0xffd32f2fu), kDialogGround, kLarge, Both},
        {"analysis button focus ring", "AnalyticsPage.qml",
         "markColor: page.colors.onSecondaryContainer", role(&S::onSecondaryContainer),
         role(&S::surface), kLarge, Account},
        {"tonal button focus ring", "TonalButton.qml",
         "border.color: button.colors ? button.colors.onSurface", role(&S::onSurface),
         role(&S::surface), kLarge, Account},
        {"entry editor check box focus ring", "TransactionDialog.qml",
         "border.color: dialog.onSurface", role(&S::onSurface), role(&S::surface), kLarge, Account},
        {"settings switch focus ring", "SettingsPage.qml", "border.color: page.textColor",
         role(&S::onSurface), role(&S::surface), kLarge, Account},
        {"settings row focus ring", "SettingsPage.qml", "markColor: page.textColor",
         role(&S::onSurface), role(&S::surface), kLarge, Account},
        {"page drop-down keyboard row", "PageDropdown.qml",
         "border.color: dropdown.colors ? dropdown.colors.onSurface", role(&S::onSurface),
         over(withAlpha(role(&S::onSurface), 31), role(&S::surface)), kLarge, Account},
        {"filter drop-down keyboard row", "FilterDropdown.qml", "border.color: ink",
         role(&S::onSurface), over(withAlpha(role(&S::onSurface), 31), role(&S::surface)), kLarge,
         Account},
        {"theme colour keyboard row", "SettingsPage.qml", "border.width: optionList.activeFocus",
         role(&S::onSurface),
         over(withAlpha(role(&S::onSurface), 36), role(&S::surfaceContainerHighest)), kLarge,
         Account},

        // The overview and its settings dialog
        {"overview text on the orange", "AccountOverviewPage.qml", "color: \"#FFA500\"",
         kOverviewForeground, fixed(0xffffa500u), kText, Overview,
         "the overview's text is white on its flat orange in dark brightness", true},
        {"overview cards", "AccountOverviewPage.qml", "colors: overview.colors",
         kOverviewForeground, role(&S::surface), kText, Overview},
        {"settings dialog rows", "OverviewSettingsDialog.qml", "colors.onSurfaceVariant",
         role(&S::onSurfaceVariant), role(&S::surface), kText, Overview},
        {"delete spinner on the dimmed orange", "OverviewProgressDialog.qml",
         "dialog.colors.dark ? dialog.colors.primary : dialog.colors.surface",
         byBrightness(role(&S::surface), role(&S::primary)),
         over(fixed(0x8a000000u), fixed(0xffffa500u)), kLarge, Overview},

        // Category colours: fixed colours on the cards' surface
        {"income amounts", "AccountPage.qml", "\"#0ADD08\"", fixed(0xff0add08u), role(&S::surface),
         kText, Account, "income is always this green on the card's surface"},
        {"spend amounts", "AccountPage.qml", "\"#F44336\"", fixed(0xfff44336u), role(&S::surface),
         kText, Account, "spend is always this red on the card's surface"},
        {"savings amounts", "AccountPage.qml", "\"#2196F3\"", fixed(0xff2196f3u), role(&S::surface),
         kText, Account, "savings are always this blue on the card's surface"},
    };
    return table;
}

// The QML file of that name under the source tree's src folder.
QString qmlSource(const QString &fileName)
{
    // LW_SOURCE_DIR has to be a string literal supplied by the build, since it is joined to "/src"
    // at compile time. Subfolders are searched and the first match is taken, so a QML file named
    // in the table must have a unique name under src.
    QDirIterator it(QStringLiteral(LW_SOURCE_DIR "/src"), {fileName}, QDir::Files,
                    QDirIterator::Subdirectories);
    // An empty string stands for a file that was not found, and the same is returned below when it
    // can't be opened. The caller turns both into a failure that names the file.
    if (!it.hasNext()) {
        return {};
    }
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestThemeContrast : public QObject
{
    Q_OBJECT

private slots:
    // Passes only the position in pairs(), because an int fits a test column directly while a Pair
    // would have to be registered as a metatype. Each table row becomes a test of its own, so one
    // failing spot doesn't hide the others.
    void contrast_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < pairs().size(); ++i) {
            QTest::newRow(pairs().at(i).name) << i;
        }
    }

    // Checks that the row still describes the QML before measuring anything, so an outdated row
    // fails with a request to update it and not with a ratio for a colour no longer drawn.
    void contrast()
    {
        QFETCH(int, row);
        const Pair &pair = pairs().at(row);

        const QString source = qmlSource(QString::fromLatin1(pair.qmlFile));
        // Without this check, a renamed or moved file would be reported as one that no longer uses
        // the expression.
        QVERIFY2(!source.isEmpty(), pair.qmlFile);
        QVERIFY2(source.contains(QLatin1String(pair.qmlUses)),
                 qPrintable(QStringLiteral("%1 no longer uses %2: update this row")
                                .arg(pair.qmlFile, pair.qmlUses)));

        // Each seed contributes a light and a dark scheme. A row marked Both is measured in two
        // schemes per account seed plus the two of the overview.
        QList<ColorScheme> schemes;
        if (pair.screens & Account) {
            for (const app::SeedOption &option : app::SettingsPageModel::seedOptions()) {
                schemes << ColorScheme::fromSeed(option.argb, false)
                        << ColorScheme::fromSeed(option.argb, true);
            }
        }
        // A separate if and not an else, so that Both collects the schemes of both groups.
        if (pair.screens & Overview) {
            schemes << ColorScheme::fromSeed(app::AppServices::homeSeedColor, false)
                    << ColorScheme::fromSeed(app::AppServices::homeSeedColor, true);
        }

        // Failures are gathered and reported together, so one run shows each theme in which the
        // spot falls short and not just the first.
        QStringList failures;
        for (const ColorScheme &scheme : std::as_const(schemes)) {
            // With fixedInDarkOnly set, light schemes go on to be measured: the overview's text on
            // orange is skipped when white, but its black must still reach 4.5:1. The category
            // colours leave the flag false and are skipped in each scheme, so for them the QML
            // check above is the whole test.
            if (pair.fixedBecause && (!pair.fixedInDarkOnly || scheme.dark)) {
                continue;
            }
            // The ground must be settled first, because the foreground is blended onto it. An
            // opaque ground passes through unchanged; black is only the base for one that is not.
            const quint32 bg = composite(pair.bg(scheme), 0xff000000u);
            // An opaque foreground is unchanged too. A translucent one becomes the colour actually
            // seen, and that is what the ratio has to be taken from.
            const quint32 fg = composite(pair.fg(scheme), bg);
            const double ratio = ledger::contrastRatio(fg, bg);
            if (ratio < pair.minimum) {
                // The scheme doesn't carry its seed into this list, so the primary, padded to
                // eight hex digits, serves to tell which theme failed.
                failures << QStringLiteral("%1 primary %2: %3:1")
                                .arg(scheme.dark ? "dark" : "light")
                                .arg(scheme.primary, 8, 16, QLatin1Char('0'))
                                .arg(ratio, 0, 'f', 2);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // The overview's dialogs follow the desktop's brightness with the page.
    void overviewColoursFollowTheBrightness()
    {
        // The test keeps its own shared pointer to the brightness, so it can still change it after
        // the parts have been moved into the services.
        auto brightness = std::make_shared<app::FixedBrightness>(false);
        app::AppServices::Parts parts;
        parts.brightness = brightness;
        app::AppServices services(std::move(parts));
        // Confirms the light starting state, without which the comparison after the switch would
        // not show that anything had changed.
        QVERIFY(!services.homeColors()->dark());
        QCOMPARE(services.homeColors()->scheme(),
                 ColorScheme::fromSeed(app::AppServices::homeSeedColor, false));
        // No event loop runs between this call and the comparison, so the new brightness has to
        // reach homeColors() directly. Delivering it through a queued signal would make the test
        // fail.
        brightness->set(true);
        QCOMPARE(services.homeColors()->scheme(),
                 ColorScheme::fromSeed(app::AppServices::homeSeedColor, true));
    }
};

// No QML is loaded or drawn: the files are read as text and the colours computed, so a
// QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"
