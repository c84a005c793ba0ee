#include "ui/NativePageHost.h"

#include "app/AppCore.h"
#include "app/Configuration.h"
#include "ui/SettingsDlg.h"

#include <QDebug>

namespace {

void logRequest(const char* page)
{
    qDebug() << "Page request without a web front-end:" << page;
}

} // namespace

NativePageHost::NativePageHost(Configuration* configuration, QObject* parent)
    : PageHost(parent), m_configuration(configuration), m_runDialog([](SettingsDlg& dialog) {
          // Modal to no other window: an application-modal dialog would also
          // block the tray icon, which then could not even show that the menu
          // is locked. The lock keeps the menu and the typing away meanwhile.
          dialog.setWindowModality(Qt::WindowModal);
          return dialog.exec();
      })
{
}

QWidget* NativePageHost::openWindow() const
{
    return m_dialog;
}

void NativePageHost::onSetup()
{
    if (m_dialogOpen)
        return;
    m_dialogOpen = true;
    emit sigLocked(true);
    {
        SettingsDlg dialog(nullptr, m_configuration, 0);
        m_dialog = &dialog;
        const int result = m_runDialog(dialog);
        m_dialog = nullptr;
        if (result == QDialog::Accepted) {
            // A new link type goes to the device, which switches and
            // confirms; only then is it stored.
            if (AppCore* core = AppCore::instance()) {
                if (dialog.linkTypeChanged())
                    core->selectLinkType(dialog.linkType(), false);
                core->useTls(m_configuration->debugSwitch(Configuration::DebugSwitch::UseTls));
            }
        }
    }
    m_dialogOpen = false;
    emit sigLocked(false);
}

// Pages without a native form: the request is at least visible in the log.
void NativePageHost::onAbout()
{
    logRequest("about");
}

void NativePageHost::onTestCenter()
{
    logRequest("test centre");
}

void NativePageHost::onSupport()
{
    logRequest("support");
}

void NativePageHost::onWizzard()
{
    logRequest("first-run page");
}
