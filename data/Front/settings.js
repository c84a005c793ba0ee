// The settings page: tabs "lang", "general", "connection" and "test",
// chosen by the query.
"use strict";

(function () {
    const $ = Widgets.$;
    const TABS = ["lang", "general", "connection", "test"];

    function showTab(name) {
        if (TABS.indexOf(name) < 0) name = "lang";
        document.querySelectorAll("nav button").forEach(function (button) {
            button.classList.toggle("active", button.dataset.tab === name);
            if (button.dataset.tab === name) button.setAttribute("aria-current", "page");
            else button.removeAttribute("aria-current");
        });
        TABS.forEach(function (tab) { $("tab-" + tab).classList.toggle("active", tab === name); });
        document.body.dataset.tab = name;
    }

    document.querySelectorAll("nav button").forEach(function (button) {
        button.addEventListener("click", function () { showTab(button.dataset.tab); });
    });
    Widgets.placeParts();
    showTab(Zettik.query("tab"));
    I18n.apply();

    Zettik.connect(function (app, device) {
        const parts = [
            Widgets.languages(app, $("langs")),
            Widgets.softwareEditor(app, { available: "sw-available", preferred: "sw-preferred", add: "sw-add",
                                          remove: "sw-remove", up: "sw-up", down: "sw-down", choose: "sw-choose",
                                          selected: "sw-selected", empty: "sw-empty" }),
            Widgets.deviceStatus(device, { connection: "dev-connection", battery: "dev-battery",
                                           firmware: "dev-firmware" }),
            Widgets.startWithDesktop(app, { box: "start-with-desktop" }),
            Widgets.typingNote(app, { note: "typing-problem" }),
            Widgets.tlsKey(app, { state: "tls-state", key: "tls-key", store: "tls-store", result: "tls-result" }),
            Widgets.scanView(device, { kind: "scan-kind", text: "scan-text", image: "scan-image" })
        ].concat(Widgets.linkParts(device));
        function render() {
            I18n.apply(app.appLang);
            parts.forEach(function (part) { part.render(); });
        }
        app.appLangChanged.connect(render);
        // A scanner that comes or goes changes the link buttons and the
        // WiFi part; it tells only its connection.
        device.connectionStatusChanged.connect(render);
        device.otherChanges.connect(render);
        $("app-version").textContent = app.appVersion;
        // The system browser opens the support site, not this window.
        $("support-link").addEventListener("click", function (event) {
            event.preventDefault();
            app.showUrl(app.supportLink);
        });
        render();
    });
})();
