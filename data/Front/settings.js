// The settings page: tabs "lang", "general" and "test", chosen by the query.
"use strict";

(function () {
    var $ = Widgets.$;
    var TABS = ["lang", "general", "test"];

    function showTab(name) {
        if (TABS.indexOf(name) < 0) name = "lang";
        document.querySelectorAll("nav button").forEach(function (button) {
            button.classList.toggle("active", button.dataset.tab === name);
        });
        TABS.forEach(function (tab) { $("tab-" + tab).classList.toggle("active", tab === name); });
        document.body.dataset.tab = name;
    }

    document.querySelectorAll("nav button").forEach(function (button) {
        button.addEventListener("click", function () { showTab(button.dataset.tab); });
    });
    showTab(Zettik.query("tab"));
    I18n.apply(3);

    Zettik.connect(function (app, device) {
        var parts = [
            Widgets.languages(app, $("langs")),
            Widgets.softwareEditor(app, { available: "sw-available", preferred: "sw-preferred", add: "sw-add",
                                          remove: "sw-remove", up: "sw-up", down: "sw-down", choose: "sw-choose",
                                          selected: "sw-selected", empty: "sw-empty" }),
            Widgets.deviceStatus(device, { connection: "dev-connection", battery: "dev-battery",
                                           firmware: "dev-firmware" }),
            Widgets.interfaceChooser(device, { prefix: "if-", result: "if-result" }),
            Widgets.wifi(device, { search: "wifi-search", list: "wifi-list", password: "wifi-password",
                                   user: "wifi-user", connect: "wifi-connect", current: "wifi-current",
                                   chosen: "wifi-chosen", sent: "wifi-sent" }),
            Widgets.startWithDesktop(app, { box: "start-with-desktop" }),
            Widgets.tlsKey(app, { state: "tls-state", key: "tls-key", store: "tls-store", result: "tls-result" }),
            Widgets.scanView(device, { kind: "scan-kind", text: "scan-text", image: "scan-image" })
        ];
        function render() {
            I18n.apply(app.appLang);
            parts.forEach(function (part) { part.render(); });
        }
        app.appLangChanged.connect(render);
        $("app-version").textContent = app.appVersion;
        // The system browser opens the support site, not this window.
        $("support-link").addEventListener("click", function (event) {
            event.preventDefault();
            app.showUrl(app.supportLink);
        });
        render();
    });
})();
