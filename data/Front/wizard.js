// The first-run wizard: language, financial software, connection, and a
// test scan at the end.
"use strict";

(function () {
    const $ = Widgets.$;
    const LAST = 4;
    let step = 1;
    let scanned = false;
    let finished = false;
    let parts = [];
    let app = null, device = null;

    function canGoOn() {
        if (!app) return false;
        if (step === 2) return !!app.selectedFinancialSoftware;
        if (step === 3) return device.connectionStatus !== Zettik.LINK.NONE;
        if (step === LAST) return scanned;
        return true;
    }

    function render() {
        for (let i = 1; i <= LAST; ++i) $("step-" + i).classList.toggle("active", i === step);
        document.querySelectorAll(".steps li").forEach(function (li, i) {
            li.classList.toggle("active", i + 1 === step);
            li.classList.toggle("done", i + 1 < step);
        });
        document.body.dataset.step = String(step);
        $("wiz-back").disabled = step === 1 || finished;
        $("wiz-next").textContent = I18n.text(step === LAST ? "finish" : "next");
        $("wiz-next").disabled = !canGoOn() || finished;
        // Connection and scan may be done later from the test centre.
        $("wiz-skip").hidden = !(step === 3 || step === LAST) || finished;
        $("wiz-waiting").hidden = !device || device.connectionStatus !== Zettik.LINK.NONE;
        $("wiz-done").hidden = !finished;
    }

    function renderAll() {
        if (app) I18n.apply(app.appLang);
        parts.forEach(function (part) { part.render(); });
        render();
    }

    function finish() {
        finished = true;
        document.body.dataset.finished = "1";
        render();
        app.closeWindow();
    }

    $("wiz-back").addEventListener("click", function () { if (step > 1) { step -= 1; render(); } });
    $("wiz-next").addEventListener("click", function () {
        if (!canGoOn()) return;
        if (step === LAST) finish();
        else { step += 1; render(); }
    });
    $("wiz-skip").addEventListener("click", function () {
        if (step === LAST) finish();
        else { step += 1; render(); }
    });

    // The software of the configuration file; the chosen one becomes the
    // selected and a preferred software. Arrows move, Enter (or a click)
    // chooses.
    function softwareList() {
        let current = null;
        function names() {
            return Widgets.sorted(Zettik.lines(app.financialSoftwares));
        }
        function choose(name) {
            const preferred = Zettik.lines(app.preferredFinancialSoftwares);
            if (preferred.indexOf(name) < 0) {
                preferred.push(name);
                app.preferredFinancialSoftwares = preferred.join("\n");
            }
            current = name;
            app.selectedFinancialSoftware = name;
            renderAll();
        }
        function render() {
            const list = $("wiz-software");
            while (list.firstChild) list.removeChild(list.firstChild);
            list.removeAttribute("aria-activedescendant");
            const selected = app.selectedFinancialSoftware;
            if (current === null && selected) current = selected;
            names().forEach(function (name, i) {
                const li = document.createElement("li");
                li.textContent = name;
                li.id = "wiz-software-" + i;
                li.setAttribute("role", "option");
                li.setAttribute("aria-selected", name === current ? "true" : "false");
                if (name === selected) li.classList.add("chosen");
                if (name === current) {
                    li.classList.add("current");
                    list.setAttribute("aria-activedescendant", li.id);
                }
                li.addEventListener("click", function () { choose(name); });
                list.appendChild(li);
            });
            $("wiz-software-empty").hidden = names().length > 0;
        }
        Widgets.listbox($("wiz-software"), names, function () { return current; }, function (name) {
            current = name;
            render();
        }, choose);
        app.financialSoftwaresChanged.connect(renderAll);
        return { render: render };
    }

    Widgets.placeParts();
    I18n.apply();
    render();
    Zettik.connect(function (application, dev) {
        app = application;
        device = dev;
        parts = [
            Widgets.languages(app, $("langs")),
            softwareList(),
            Widgets.deviceStatus(device, { connection: "dev-connection", battery: "dev-battery",
                                           firmware: "dev-firmware" }),
            Widgets.scanView(device, { kind: "scan-kind", text: "scan-text", image: "scan-image" }, function () {
                scanned = true;
                render();
            })
        ].concat(Widgets.linkParts(device));
        app.appLangChanged.connect(renderAll);
        device.connectionStatusChanged.connect(renderAll);
        device.otherChanges.connect(renderAll);
        renderAll();
    });
})();
