/*
 * Turns the raw value a dialog closed with into one of the choice enums. Questions answered with a
 * text go through textChoice, which looks the text up in a small table given by the caller;
 * yes-or-no questions go through isYes. Both test the stored type before the value, so no answer
 * is converted into a match. What matches nothing becomes the caller's fallback. importModeText
 * runs the other way over the same three constants as importChoiceOf, so a mode comes back as the
 * text it was read from.
 */
#include "choice_answers.h"

#include <initializer_list>
#include <utility>

namespace app {

namespace {

// The choice a text answer names; otherwise (no text, or a text the
// question does not offer) the fallback.
template<typename Choice>
Choice textChoice(const QVariant &answer,
                  std::initializer_list<std::pair<QLatin1StringView, Choice>> choices,
                  Choice fallback)
{
    // The exact type is tested because toString() would also turn a number or a bool into text;
    // the invalid QVariant of a dismissed dialog ends here too.
    if (answer.metaType() != QMetaType::fromType<QString>()) {
        return fallback;
    }
    const QString text = answer.toString();
    for (const auto &[name, choice] : choices) {
        if (text == name) {
            return choice;
        }
    }
    return fallback;
}

// Only true itself is a yes.
bool isYes(const QVariant &answer)
{
    // Without the type test, toBool() would read a text such as "cancel" as true.
    return answer.metaType() == QMetaType::fromType<bool>() && answer.toBool();
}

const QLatin1StringView mergeMode("merge");
const QLatin1StringView addNewMode("add_new");
const QLatin1StringView replaceMode("replace");

} // namespace

EntryChoice entryChoiceOf(const QVariant &answer)
{
    return textChoice(answer,
                      {{QLatin1StringView("edit"), EntryChoice::Edit},
                       {QLatin1StringView("delete"), EntryChoice::Delete}},
                      EntryChoice::Cancel);
}

ImportChoice importChoiceOf(const QVariant &answer)
{
    return textChoice(answer,
                      {{mergeMode, ImportChoice::Merge},
                       {addNewMode, ImportChoice::AddNew},
                       {replaceMode, ImportChoice::Replace}},
                      ImportChoice::Cancel);
}

QString importModeText(ImportChoice choice)
{
    switch (choice) {
    case ImportChoice::Merge:
        return mergeMode;
    case ImportChoice::AddNew:
        return addNewMode;
    case ImportChoice::Replace:
        return replaceMode;
    case ImportChoice::Cancel:
        break;
    }
    return {};
}

ImportConfirmation importConfirmationOf(const QVariant &answer)
{
    return isYes(answer) ? ImportConfirmation::Import : ImportConfirmation::Cancel;
}

RecoveryChoice recoveryChoiceOf(const QVariant &answer)
{
    return textChoice(answer,
                      {{QLatin1StringView("pin"), RecoveryChoice::Pin},
                       {QLatin1StringView("google"), RecoveryChoice::Google}},
                      RecoveryChoice::Cancel);
}

AuthFailedChoice authFailedChoiceOf(const QVariant &answer)
{
    return isYes(answer) ? AuthFailedChoice::TryAgain : AuthFailedChoice::Cancel;
}

ProgressChoice progressChoiceOf(const QVariant &answer)
{
    return textChoice(answer, {{QLatin1StringView("cancel"), ProgressChoice::Cancel}},
                      ProgressChoice::Closed);
}

} // namespace app
