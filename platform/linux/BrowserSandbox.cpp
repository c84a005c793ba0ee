/*
 * Checks the effective user id first, so the environment matters only when that id is 0.
 */
#include "platform/BrowserSandbox.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

bool browserEngineCanStart()
{
    if (geteuid() != 0)
        return true;
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
           qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}
