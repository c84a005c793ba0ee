/*
 * Holds the one notifier, built on the first instance() call.
 */
#include "platform/linux/KeyboardChoiceNotifier.h"

KeyboardChoiceNotifier& KeyboardChoiceNotifier::instance()
{
    static KeyboardChoiceNotifier notifier;
    return notifier;
}
