// The choice dialogs' raw answers as the flows read them: each known answer
// is its choice; every form of cancel (nothing, false, "cancel") and every
// answer a question does not offer is Cancel.
#include "accounts/dialogs/choice_answers.h"
#include "kit/widgets/shared_dialogs.h"

#include <QTest>

using namespace app;

namespace {

// The name of the choice a question reads from an answer.
QString choiceName(const QString &question, const QVariant &answer)
{
    // The question names are the ones in the test rows. The switches have no default, which lets a
    // compiler warn when a choice is added to an enum but not here.
    if (question == QLatin1String("entry")) {
        switch (entryChoiceOf(answer)) {
        case EntryChoice::Edit:
            return QStringLiteral("Edit");
        case EntryChoice::Delete:
            return QStringLiteral("Delete");
        case EntryChoice::Cancel:
            return QStringLiteral("Cancel");
        }
    } else if (question == QLatin1String("import mode")) {
        switch (importChoiceOf(answer)) {
        case ImportChoice::Merge:
            return QStringLiteral("Merge");
        case ImportChoice::AddNew:
            return QStringLiteral("AddNew");
        case ImportChoice::Replace:
            return QStringLiteral("Replace");
        case ImportChoice::Cancel:
            return QStringLiteral("Cancel");
        }
    } else if (question == QLatin1String("import confirmation")) {
        // A yes/no question has one yes value; whatever else the reader returns is shown as
        // "Cancel".
        return importConfirmationOf(answer) == ImportConfirmation::Import
                   ? QStringLiteral("Import")
                   : QStringLiteral("Cancel");
    } else if (question == QLatin1String("recovery")) {
        switch (recoveryChoiceOf(answer)) {
        case RecoveryChoice::Pin:
            return QStringLiteral("Pin");
        case RecoveryChoice::Google:
            return QStringLiteral("Google");
        case RecoveryChoice::Cancel:
            return QStringLiteral("Cancel");
        }
    } else if (question == QLatin1String("auth failed")) {
        return authFailedChoiceOf(answer) == AuthFailedChoice::TryAgain ? QStringLiteral("TryAgain")
                                                                        : QStringLiteral("Cancel");
    } else if (question == QLatin1String("confirm delete")) {
        return confirmDeleteChoiceOf(answer) == ConfirmDeleteChoice::Confirm
                   ? QStringLiteral("Confirm")
                   : QStringLiteral("Cancel");
    } else if (question == QLatin1String("progress")) {
        // The other way round from the yes/no questions: here Cancel is the value looked for, and
        // the rest is "Closed".
        return progressChoiceOf(answer) == ProgressChoice::Cancel ? QStringLiteral("Cancel")
                                                                  : QStringLiteral("Closed");
    }
    // Not a text any row expects, so a misspelt question fails its row instead of passing as
    // "Cancel".
    return QStringLiteral("no such question");
}

} // namespace

// One table drives the readers: each row names a question, a raw answer and the expected choice,
// and choiceName() turns the enum result into text so that all questions share the same columns.
class TestChoiceAnswers : public QObject
{
    Q_OBJECT

private slots:
    void rawAnswersReadAsChoices_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QString>("choice");

        // Two different kinds of nothing: this variant is invalid, while the next one is valid and
        // holds a null pointer. A reader that tests validity alone would tell them apart.
        const QVariant none;
        const QVariant null = QVariant::fromValue(nullptr);
        // Wraps the literal as a QString, the type a text answer has here, rather than as a
        // character pointer.
        const auto text = [](const char *value) { return QVariant(QString::fromLatin1(value)); };
        const struct
        {
            // The question, the raw text a dialog gives, and the name of the choice it must
            // become, as in "add_new" read as AddNew.
            const char *question;
            const char *offered;
            const char *choice;
        } offered[] = {
            {"entry", "edit", "Edit"},
            {"entry", "delete", "Delete"},
            {"import mode", "merge", "Merge"},
            {"import mode", "add_new", "AddNew"},
            {"import mode", "replace", "Replace"},
            {"recovery", "pin", "Pin"},
            {"recovery", "google", "Google"},
        };
        for (const auto &row : offered) {
            // The row name is built from its data, for example entry: "edit", so a failure names
            // the exact question and answer.
            QTest::addRow("%s: \"%s\"", row.question, row.offered)
                << row.question << text(row.offered) << row.choice;
        }
        // The yes/no questions: only true is a yes.
        const struct
        {
            const char *question;
            const char *yes;
        } yesNo[] = {{"import confirmation", "Import"},
                     {"auth failed", "TryAgain"},
                     {"confirm delete", "Confirm"}};
        for (const auto &row : yesNo) {
            QTest::addRow("%s: true", row.question) << row.question << QVariant(true) << row.yes;
            // QVariant::toBool() gives true for the text "true" and for the number 1. These two
            // rows therefore fail if a reader converts the answer instead of asking for a real
            // bool.
            QTest::addRow("%s: \"true\"", row.question) << row.question << text("true") << "Cancel";
            QTest::addRow("%s: 1", row.question) << row.question << QVariant(1) << "Cancel";
        }
        // Every form of cancel, and what no question offers, for each question.
        const char *questions[] = {"entry",    "import mode", "import confirmation",
                                   "recovery", "auth failed", "confirm delete"};
        // The progress question is left out because nothing and false mean Closed there, not
        // Cancel; it has its own rows at the end.
        for (const char *question : questions) {
            QTest::addRow("%s: nothing", question) << question << none << "Cancel";
            QTest::addRow("%s: null", question) << question << null << "Cancel";
            QTest::addRow("%s: false", question) << question << QVariant(false) << "Cancel";
            QTest::addRow("%s: \"cancel\"", question) << question << text("cancel") << "Cancel";
            // "later" is offered by no question, so it must end as Cancel just as the known cancel
            // forms do.
            QTest::addRow("%s: unknown text", question) << question << text("later") << "Cancel";
            QTest::addRow("%s: empty text", question) << question << text("") << "Cancel";
            QTest::addRow("%s: a number", question) << question << QVariant(14.0) << "Cancel";
            // The map holds "edit", a valid entry answer, one level down: a reader must not look
            // inside a container for it.
            QTest::addRow("%s: a map", question)
                << question << QVariant(QVariantMap{{QStringLiteral("choice"), text("edit")}})
                << "Cancel";
        }
        // The texts are exact: another case or another question's text is no choice.
        QTest::newRow("entry: \"Edit\"") << "entry" << text("Edit") << "Cancel";
        // The leading space must count, so a reader may not trim the text before comparing.
        QTest::newRow("entry: \" delete\"") << "entry" << text(" delete") << "Cancel";
        // "merge" is a real answer to the import mode question, which shows that the readers do
        // not share one list of texts.
        QTest::newRow("entry: \"merge\"") << "entry" << text("merge") << "Cancel";
        QTest::newRow("import mode: \"MERGE\"") << "import mode" << text("MERGE") << "Cancel";
        QTest::newRow("import mode: \"add new\"") << "import mode" << text("add new") << "Cancel";
        QTest::newRow("import mode: \"edit\"") << "import mode" << text("edit") << "Cancel";
        QTest::newRow("recovery: \"delete\"") << "recovery" << text("delete") << "Cancel";
        // The spinner: only its Cancel button cancels; closing with nothing
        // is the end of the work.
        QTest::newRow("progress: \"cancel\"") << "progress" << text("cancel") << "Cancel";
        QTest::newRow("progress: nothing") << "progress" << none << "Closed";
        QTest::newRow("progress: false") << "progress" << QVariant(false) << "Closed";
        // Case matters here too, but the fallback differs: "Cancel" with a capital is unknown
        // text, and unknown text reads as Closed for the spinner.
        QTest::newRow("progress: \"Cancel\"") << "progress" << text("Cancel") << "Closed";
    }

    void rawAnswersReadAsChoices()
    {
        QFETCH(QString, question);
        QFETCH(QVariant, answer);
        QFETCH(QString, choice);
        // A reader that is too lenient shows up here as a named choice where "Cancel" or "Closed"
        // was expected.
        QCOMPARE(choiceName(question, answer), choice);
    }

    // The store takes the mode as text: each choice gives its own, Cancel none.
    void importModesAsTheStoreTakesThem()
    {
        QCOMPARE(importModeText(ImportChoice::Merge), QStringLiteral("merge"));
        QCOMPARE(importModeText(ImportChoice::AddNew), QStringLiteral("add_new"));
        QCOMPARE(importModeText(ImportChoice::Replace), QStringLiteral("replace"));
        // Cancel has no mode, so the text is empty; a caller has to deal with Cancel before
        // passing a mode on.
        QCOMPARE(importModeText(ImportChoice::Cancel), QString());
        // The round trip from text to choice and back keeps the two functions in step: "add_new"
        // becomes AddNew and then "add_new" again.
        for (const char *mode : {"merge", "add_new", "replace"}) {
            const QString text = QString::fromLatin1(mode);
            QCOMPARE(importModeText(importChoiceOf(text)), text);
        }
    }
};

// The readers work on plain values, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestChoiceAnswers)
#include "tst_choice_answers.moc"
