// The parts that the settings page and the first-run wizard share. Each is
// bound to elements of the page by id and to the published objects; each has
// a render() that the page calls again when the language changes.
"use strict";

var Widgets = (function () {
    var LANG_NAMES = ["Deutsch", "Français", "Italiano", "English"];

    function $(id) {
        return document.getElementById(id);
    }

    function clear(element) {
        while (element.firstChild) element.removeChild(element.firstChild);
    }

    function item(list, text, classes, onClick) {
        var li = document.createElement("li");
        li.textContent = text;
        li.title = text;
        (classes || []).forEach(function (c) { li.classList.add(c); });
        if (onClick) li.addEventListener("click", onClick);
        list.appendChild(li);
        return li;
    }

    // The four languages as buttons; a click stores the language, and the
    // application's change signal brings the new texts.
    function languages(app, container) {
        var buttons = LANG_NAMES.map(function (name, lang) {
            var button = document.createElement("button");
            button.className = "choice";
            button.textContent = name;
            button.dataset.lang = String(lang);
            button.addEventListener("click", function () { app.appLang = lang; });
            container.appendChild(button);
            return button;
        });
        function render() {
            buttons.forEach(function (button, lang) { button.classList.toggle("active", lang === I18n.lang()); });
        }
        return { render: render };
    }

    // The preferred list (kept in the order the user gives it) and the
    // selected software, chosen from the configuration file's list.
    function softwareEditor(app, ids) {
        var available = [], preferred = [], selected = "", currentAvailable = null, currentPreferred = null;

        function load() {
            available = Zettik.lines(app.financialSoftwares);
            preferred = Zettik.lines(app.preferredFinancialSoftwares);
            selected = app.selectedFinancialSoftware || "";
        }

        function storePreferred() {
            app.preferredFinancialSoftwares = preferred.join("\n");
            // The application selects the first preferred software when none
            // was; the page's copy of the selection follows the same rule.
            if (!selected && preferred.length) selected = preferred[0];
        }

        function choose(name) {
            selected = name;
            app.selectedFinancialSoftware = name;
            render();
        }

        function render() {
            clear($(ids.available));
            available.forEach(function (name) {
                if (preferred.indexOf(name) >= 0) return;
                item($(ids.available), name, name === currentAvailable ? ["current"] : [], function () {
                    currentAvailable = name;
                    render();
                }).addEventListener("dblclick", function () { add(name); });
            });
            clear($(ids.preferred));
            preferred.forEach(function (name) {
                var classes = [];
                if (name === currentPreferred) classes.push("current");
                if (name === selected) classes.push("chosen");
                item($(ids.preferred), name, classes, function () {
                    currentPreferred = name;
                    render();
                }).addEventListener("dblclick", function () { choose(name); });
            });
            $(ids.selected).textContent = selected || I18n.text("noneSelected");
            $(ids.empty).hidden = available.length > 0;
        }

        function add(name) {
            if (!name || preferred.indexOf(name) >= 0) return;
            preferred.push(name);
            currentPreferred = name;
            currentAvailable = null;
            storePreferred();
            render();
        }

        function move(step) {
            var at = preferred.indexOf(currentPreferred);
            var to = at + step;
            if (at < 0 || to < 0 || to >= preferred.length) return;
            preferred.splice(at, 1);
            preferred.splice(to, 0, currentPreferred);
            storePreferred();
            render();
        }

        $(ids.add).addEventListener("click", function () { add(currentAvailable); });
        $(ids.remove).addEventListener("click", function () {
            var at = preferred.indexOf(currentPreferred);
            if (at < 0) return;
            preferred.splice(at, 1);
            currentPreferred = null;
            storePreferred();
            render();
        });
        $(ids.up).addEventListener("click", function () { move(-1); });
        $(ids.down).addEventListener("click", function () { move(1); });
        $(ids.choose).addEventListener("click", function () {
            if (currentPreferred) choose(currentPreferred);
        });
        app.financialSoftwaresChanged.connect(function () { load(); render(); });
        load();
        return { render: render };
    }

    // Connection, battery and firmware, kept up to date by the device's signals.
    function deviceStatus(device, ids) {
        var firmware = device.firmwareVersion;
        function render() {
            var status = device.connectionStatus;
            var connection = $(ids.connection);
            connection.textContent = I18n.text("conn" + (status >= 0 && status <= 3 ? status : 0));
            connection.className = status ? "ok" : "bad";
            var battery = status ? device.batteryStatus : null;
            $(ids.battery).innerHTML = "";
            if (battery !== null) {
                var gauge = document.createElement("span");
                gauge.className = "battery";
                var fill = document.createElement("i");
                fill.style.width = Math.max(0, Math.min(100, battery)) + "%";
                gauge.appendChild(fill);
                $(ids.battery).appendChild(gauge);
                $(ids.battery).appendChild(document.createTextNode(battery + " %"));
            } else {
                $(ids.battery).textContent = "–";
            }
            $(ids.firmware).textContent = status && firmware ? firmware : "–";
        }
        // The firmware version is constant on a channel: read it anew once
        // the device has answered after a connection.
        function refreshFirmware() {
            Zettik.readConstant("device", "firmwareVersion", function (value) {
                firmware = value;
                render();
            });
        }
        device.connectionStatusChanged.connect(function () { render(); refreshFirmware(); });
        device.batteryStatusChanged.connect(function () { render(); if (!firmware) refreshFirmware(); });
        return { render: render };
    }

    // The interface buttons and the result of the connection test that
    // follows a switch.
    function interfaceChooser(device, ids) {
        var message = null;
        var buttons = [1, 2, 3].map(function (type) {
            var button = $(ids.prefix + type);
            button.addEventListener("click", function () {
                if (!device.connectionStatus) {
                    message = { key: "needDevice", cls: "bad" };
                } else {
                    device.selectedInterface = type;
                    message = { key: "testRunning", cls: "" };
                }
                render();
            });
            return button;
        });
        device.connectionTestResult.connect(function (connection, error) {
            message = error === 0 ? { key: "testOk", cls: "ok", type: connection }
                                  : { key: "testFailed", cls: "bad", type: connection };
            render();
        });
        function render() {
            var selected = device.selectedInterface;
            buttons.forEach(function (button, i) { button.classList.toggle("active", selected === i + 1); });
            var out = $(ids.result);
            out.className = message ? message.cls : "";
            out.textContent = message ? I18n.text(message.key) +
                (message.type ? " (" + I18n.text("conn" + message.type) + ")" : "") : "";
        }
        return { render: render };
    }

    // Search, list and join WiFi networks; the password goes to the device.
    function wifi(device, ids) {
        var chosen = null, searching = false, sentTo = null;
        $(ids.search).addEventListener("click", function () {
            searching = true;
            device.findWifiNetworks();
            render();
        });
        $(ids.connect).addEventListener("click", function () {
            if (!chosen) return;
            device.selectWifiNetwork(chosen, $(ids.password).value, $(ids.user).value);
            sentTo = chosen;
            $(ids.password).value = "";
            render();
        });
        device.wifiNetworksChanged.connect(function () {
            searching = false;
            render();
        });
        function render() {
            var networks = Zettik.lines(device.wifiNetworks);
            var list = $(ids.list);
            clear(list);
            networks.forEach(function (name) {
                item(list, name, name === chosen ? ["current"] : [], function () {
                    chosen = name;
                    render();
                });
            });
            if (!networks.length) item(list, I18n.text(searching ? "searching" : "noNetworks"), ["empty"]);
            $(ids.current).textContent = device.selectedWifiNetwork || "–";
            $(ids.connect).disabled = !chosen;
            $(ids.chosen).textContent = chosen || "";
            $(ids.sent).textContent = sentTo ? I18n.text("connectSent") + " " + sentTo : "";
        }
        return { render: render };
    }

    // "Start with the desktop": the application writes or removes its
    // autostart entry, and says so when it could not.
    function startWithDesktop(app, ids) {
        $(ids.box).addEventListener("change", function () { app.startWithDesktop = $(ids.box).checked; });
        function render() { $(ids.box).checked = !!app.startWithDesktop; }
        app.otherChanges.connect(render);
        return { render: render };
    }

    // The TLS key of the scanners: typed or pasted in hexadecimal, stored by
    // the application in a private file. The field is never filled from it.
    function tlsKey(app, ids) {
        var problem = "", result = null;
        function refresh() {
            app.tlsKeyProblem(function (text) { problem = text; render(); });
        }
        function store() {
            app.storeTlsKey($(ids.key).value, function (error) {
                result = error ? { ok: false, text: error } : { ok: true };
                if (!error) $(ids.key).value = "";
                refresh();
            });
        }
        $(ids.store).addEventListener("click", store);
        $(ids.key).addEventListener("keydown", function (event) { if (event.key === "Enter") store(); });
        function render() {
            // The application's own texts name files and are English, like its log.
            $(ids.state).textContent = problem || I18n.text("tlsPresent");
            $(ids.state).className = "note " + (problem ? "bad" : "ok");
            $(ids.result).textContent = result ? (result.ok ? I18n.text("tlsStored") : result.text) : "";
            $(ids.result).className = "note " + (result ? (result.ok ? "ok" : "bad") : "");
        }
        refresh();
        return { render: render };
    }

    // The last scan result, replaced by every new one.
    function scanView(device, ids, onScan) {
        var last = null;
        device.scanResult.connect(function (code, text, image) {
            last = { code: code, text: text, image: image };
            render();
            if (onScan) onScan(last);
        });
        function render() {
            $(ids.kind).textContent = last ? I18n.text("result" + last.code) : I18n.text("scanNone");
            $(ids.kind).className = last ? ((last.code >= 1 && last.code <= 5) ? "ok" : "bad") : "";
            $(ids.text).hidden = !last;
            $(ids.text).textContent = last ? last.text : "";
            var image = $(ids.image);
            // The prefix alone means the scan came without a picture.
            var hasPicture = last && last.image.length > "data:image/png;base64,".length;
            image.hidden = !hasPicture;
            if (hasPicture) image.src = last.image;
        }
        return { render: render };
    }

    return {
        $: $,
        languages: languages,
        softwareEditor: softwareEditor,
        deviceStatus: deviceStatus,
        interfaceChooser: interfaceChooser,
        wifi: wifi,
        startWithDesktop: startWithDesktop,
        tlsKey: tlsKey,
        scanView: scanView
    };
})();
