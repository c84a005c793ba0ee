#include "ui/TypingProblem.h"

#include "platform/linux/KeyboardBackendChooser.h"

// The chooser leaves the user's text empty exactly when typing reaches every
// program; before it has chosen, nothing is known to be wrong.
TypingProblem typingProblemOf(const KeyboardBackendChoice& choice)
{
    if (choice.userText.isEmpty())
        return TypingProblem::None;
    if (choice.type == KeyboardBackendType::Portal)
        return choice.refused ? TypingProblem::Refused : TypingProblem::AsksOnce;
    return choice.type == KeyboardBackendType::None ? TypingProblem::Nothing : TypingProblem::XWaylandOnly;
}

TypingProblem systemTypingProblem()
{
    return typingProblemOf(systemKeyboardBackendChoice());
}
