#pragma once

#include "ui/PageHost.h"

#include <functional>

class Configuration;
class SettingsDlg;

// The native side of the page host: the settings request opens the native
// settings dialog (the web front-end's host hands it the request when Ctrl
// is held); the other pages have no native form and are only logged.
class NativePageHost : public PageHost
{
    Q_OBJECT

public:
    explicit NativePageHost(Configuration* configuration, QObject* parent = nullptr);

    // Runs a dialog modally and returns its result; tests replace it to answer
    // the dialog without a user.
    using DialogRunner = std::function<int(SettingsDlg& dialog)>;
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

    bool isDialogOpen() const { return m_dialogOpen; }
    QWidget* openWindow() const override;

public slots:
    void onSetup() override;
    void onAbout() override;
    void onTestCenter() override;
    void onSupport() override;
    void onWizzard() override;

private:
    Configuration* m_configuration;
    bool m_dialogOpen = false;
    SettingsDlg* m_dialog = nullptr;
    DialogRunner m_runDialog;
};
