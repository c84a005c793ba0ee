// The parts that the settings page and the first-run wizard share. Each is
// bound to elements of the page by id and to the published objects; each has
// a render() that the page calls again when the language changes.
"use strict";

const Widgets = (function () {
    const LINK = Zettik.LINK;
    const RESULT = Zettik.RESULT;
    const LANG_NAMES = ["Deutsch", "Français", "Italiano", "English"];

    function $(id) {
        return document.getElementById(id);
    }

    function clear(element) {
        while (element.firstChild) element.removeChild(element.firstChild);
    }

    // Names as a Swiss user looks for them: "Ärztekasse" beside "Arzt".
    const COLLATOR = new Intl.Collator("de-CH", { sensitivity: "base", numeric: true });
    function sorted(names) {
        return names.slice().sort(COLLATOR.compare);
    }

    let itemCount = 0;
    function item(list, text, classes, onClick) {
        const li = document.createElement("li");
        li.textContent = text;
        li.title = text;
        li.setAttribute("role", "option");
        li.id = list.id + "-item-" + (++itemCount);
        (classes || []).forEach(function (c) { li.classList.add(c); });
        li.setAttribute("aria-selected", li.classList.contains("current") ? "true" : "false");
        if (onClick) li.addEventListener("click", onClick);
        list.appendChild(li);
        if (li.classList.contains("current")) list.setAttribute("aria-activedescendant", li.id);
        return li;
    }

    // A list that the keyboard works as a mouse does: arrows (Home, End) move
    // the current item, Enter does what a double click does. `names()` gives
    // the items in their order, `current()` the current one.
    function listbox(list, names, current, onPick, onEnter) {
        list.setAttribute("role", "listbox");
        list.tabIndex = 0;
        list.addEventListener("keydown", function (event) {
            const all = names();
            if (!all.length) return;
            const at = all.indexOf(current());
            let to;
            if (event.key === "ArrowDown") to = Math.min(all.length - 1, at + 1);
            else if (event.key === "ArrowUp") to = Math.max(0, at - 1);
            else if (event.key === "Home") to = 0;
            else if (event.key === "End") to = all.length - 1;
            else if (event.key === "Enter" || event.key === " ") {
                event.preventDefault();
                if (at >= 0 && onEnter) onEnter(all[at]);
                return;
            } else return;
            event.preventDefault();
            if (to < 0) to = 0;
            onPick(all[to]);
            const li = document.getElementById(list.getAttribute("aria-activedescendant") || "");
            if (li && li.scrollIntoView) li.scrollIntoView({ block: "nearest" });
        });
        // Focus without a current item picks the first, so that the arrows
        // have a place to start from.
        list.addEventListener("focus", function () {
            // A click picks its own item; a re-render now would lose it.
            if (!list.matches(":focus-visible")) return;
            const all = names();
            if (all.length && all.indexOf(current()) < 0) onPick(all[0]);
        });
    }

    // The four languages as buttons; a click stores the language, and the
    // application's change signal brings the new texts.
    function languages(app, container) {
        const buttons = LANG_NAMES.map(function (name, lang) {
            const button = document.createElement("button");
            button.className = "choice";
            button.textContent = name;
            button.dataset.lang = String(lang);
            button.addEventListener("click", function () { app.appLang = lang; });
            container.appendChild(button);
            return button;
        });
        function render() {
            buttons.forEach(function (button, lang) {
                button.classList.toggle("active", lang === I18n.lang());
                button.setAttribute("aria-pressed", lang === I18n.lang() ? "true" : "false");
            });
        }
        return { render: render };
    }

    // The preferred list (kept in the order the user gives it) and the
    // selected software, chosen from the configuration file's list. A button
    // is enabled only when it can act on the current item.
    function softwareEditor(app, ids) {
        let available = [], preferred = [], selected = "", currentAvailable = null, currentPreferred = null;

        function load() {
            available = sorted(Zettik.lines(app.financialSoftwares));
            preferred = Zettik.lines(app.preferredFinancialSoftwares);
            selected = app.selectedFinancialSoftware || "";
        }

        function offered() {
            return available.filter(function (name) { return preferred.indexOf(name) < 0; });
        }

        function storePreferred() {
            app.preferredFinancialSoftwares = preferred.join("\n");
            // The application selects the first preferred software when none
            // was; the page's copy of the selection follows the same rule.
            if (!selected && preferred.length) selected = preferred[0];
        }

        function choose(name) {
            if (!name) return;
            // A software picked in "Available" becomes a preferred one too:
            // the menu offers the preferred ones.
            if (preferred.indexOf(name) < 0) {
                preferred.push(name);
                currentAvailable = null;
                currentPreferred = name;
                app.preferredFinancialSoftwares = preferred.join("\n");
            }
            selected = name;
            app.selectedFinancialSoftware = name;
            render();
        }

        // The item "Select" acts on: the one picked last in either list.
        let lastPicked = null;
        function toChoose() {
            if (lastPicked === "available" && currentAvailable) return currentAvailable;
            return currentPreferred || currentAvailable;
        }

        function render() {
            let list = $(ids.available);
            clear(list);
            list.removeAttribute("aria-activedescendant");
            offered().forEach(function (name) {
                item(list, name, name === currentAvailable ? ["current"] : [], function () {
                    pickAvailable(name);
                }).addEventListener("dblclick", function () { add(name); });
            });
            list = $(ids.preferred);
            clear(list);
            list.removeAttribute("aria-activedescendant");
            preferred.forEach(function (name) {
                const classes = [];
                if (name === currentPreferred) classes.push("current");
                if (name === selected) classes.push("chosen");
                item(list, name, classes, function () {
                    pickPreferred(name);
                }).addEventListener("dblclick", function () { choose(name); });
            });
            const at = preferred.indexOf(currentPreferred);
            $(ids.add).disabled = !currentAvailable;
            $(ids.remove).disabled = at < 0;
            $(ids.up).disabled = at <= 0;
            $(ids.down).disabled = at < 0 || at >= preferred.length - 1;
            const next = toChoose();
            $(ids.choose).disabled = !next || next === selected;
            $(ids.selected).textContent = selected || I18n.text("noneSelected");
            $(ids.empty).hidden = available.length > 0;
        }

        function pickAvailable(name) {
            currentAvailable = name;
            lastPicked = "available";
            render();
        }

        function pickPreferred(name) {
            currentPreferred = name;
            lastPicked = "preferred";
            render();
        }

        function add(name) {
            if (!name || preferred.indexOf(name) >= 0) return;
            preferred.push(name);
            currentPreferred = name;
            currentAvailable = null;
            lastPicked = "preferred";
            storePreferred();
            render();
        }

        function move(step) {
            const at = preferred.indexOf(currentPreferred);
            const to = at + step;
            if (at < 0 || to < 0 || to >= preferred.length) return;
            preferred.splice(at, 1);
            preferred.splice(to, 0, currentPreferred);
            storePreferred();
            render();
        }

        function remove() {
            const at = preferred.indexOf(currentPreferred);
            if (at < 0) return;
            const name = preferred.splice(at, 1)[0];
            currentPreferred = preferred.length ? preferred[Math.min(at, preferred.length - 1)] : null;
            app.preferredFinancialSoftwares = preferred.join("\n");
            // Scans must not keep going to a software the user took away.
            if (name === selected) {
                selected = "";
                app.selectedFinancialSoftware = "";
            }
            render();
        }

        listbox($(ids.available), offered, function () { return currentAvailable; }, pickAvailable, add);
        listbox($(ids.preferred), function () { return preferred; }, function () { return currentPreferred; },
                pickPreferred, choose);
        $(ids.preferred).addEventListener("keydown", function (event) {
            if (event.key === "Delete") remove();
        });
        $(ids.add).addEventListener("click", function () { add(currentAvailable); });
        $(ids.remove).addEventListener("click", remove);
        $(ids.up).addEventListener("click", function () { move(-1); });
        $(ids.down).addEventListener("click", function () { move(1); });
        $(ids.choose).addEventListener("click", function () { choose(toChoose()); });
        app.financialSoftwaresChanged.connect(function () { load(); render(); });
        load();
        return { render: render };
    }

    // Connection, battery and firmware, kept up to date by the device's signals.
    function deviceStatus(device, ids) {
        let firmware = device.firmwareVersion;
        function render() {
            const status = device.connectionStatus;
            const connection = $(ids.connection);
            connection.textContent = I18n.text("conn" + (status >= LINK.NONE && status <= LINK.WIFI ? status : LINK.NONE));
            connection.className = status ? "ok" : "bad";
            const battery = status ? device.batteryStatus : null;
            $(ids.battery).innerHTML = "";
            if (battery !== null) {
                const gauge = document.createElement("span");
                gauge.className = "battery";
                const fill = document.createElement("i");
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
    // follows a switch. Without a scanner the choice is stored and used once
    // it connects. The checked button is marked and announced as pressed.
    function interfaceChooser(device, ids) {
        let message = null;
        const types = [LINK.USB, LINK.BLUETOOTH, LINK.WIFI];
        const buttons = types.map(function (type) {
            const button = $(ids.prefix + type);
            button.addEventListener("click", function () {
                if (!device.connectionStatus) {
                    message = { key: "ifKept", cls: "", type: type };
                } else {
                    message = { key: "testRunning", cls: "busy", type: type };
                }
                device.selectedInterface = type;
                render();
            });
            return button;
        });
        device.connectionTestResult.connect(function (connection, error) {
            message = error === Zettik.TEST_PASSED ? { key: "testOk", cls: "ok", type: connection }
                                  : { key: "testFailed", cls: "bad", type: connection,
                                      problem: device.connectionTestProblem };
            render();
        });
        function render() {
            const selected = device.selectedInterface;
            buttons.forEach(function (button, i) {
                button.classList.toggle("active", selected === types[i]);
                button.setAttribute("aria-pressed", selected === types[i] ? "true" : "false");
            });
            const out = $(ids.result);
            out.className = "note " + (message ? message.cls : "");
            if (!message) {
                out.textContent = "";
                return;
            }
            let text = I18n.text(message.key);
            if (message.type && message.key !== "ifKept") text += " (" + I18n.text("conn" + message.type) + ")";
            if (message.problem) text += ": " + I18n.text("problem" + message.problem);
            out.textContent = text;
        }
        return { render: render };
    }

    // The scanner's addresses, learnt from a scanner on USB or typed in for
    // a link set up by hand.
    function addresses(device, ids) {
        let result = null;
        function store() {
            const port = parseInt($(ids.port).value, 10);
            const bt = $(ids.bt).value.trim();
            if (!(port > 0 && port < 65536) || (bt && !/^([0-9A-Fa-f]{2}:?){5}[0-9A-Fa-f]{2}$/.test(bt))) {
                result = { ok: false, key: !(port > 0 && port < 65536) ? "portBad" : "btBad" };
                render(true);
                return;
            }
            device.hostName = $(ids.host).value.trim();
            device.tcpPort = port;
            device.btAddress = bt;
            result = { ok: true, key: "addressesSaved" };
            render(true);
        }
        $(ids.store).addEventListener("click", store);
        [ids.host, ids.port, ids.bt].forEach(function (id) {
            $(id).addEventListener("keydown", function (event) { if (event.key === "Enter") store(); });
        });
        // The fields are filled from the application until the user edits one.
        let edited = false;
        [ids.host, ids.port, ids.bt].forEach(function (id) {
            $(id).addEventListener("input", function () { edited = true; result = null; render(true); });
        });
        function render(keepFields) {
            if (!keepFields && !edited) {
                $(ids.host).value = device.hostName || "";
                $(ids.port).value = device.tcpPort || "";
                $(ids.bt).value = device.btAddress || "";
            }
            $(ids.result).textContent = result ? I18n.text(result.key) : "";
            $(ids.result).className = "note " + (result ? (result.ok ? "ok" : "bad") : "");
        }
        device.connectionStatusChanged.connect(function () { edited = false; render(); });
        return { render: function () { render(false); } };
    }

    // Search, list and join WiFi networks; the password goes to the device.
    // A search ends: with the list, with no scanner, or after a deadline.
    const WIFI_SEARCH_MS = 10000;
    function wifi(device, ids) {
        let chosen = null, searching = false, searchNote = null, sentTo = null, deadline = null;
        function endSearch(note) {
            searching = false;
            searchNote = note;
            clearTimeout(deadline);
            render();
        }
        $(ids.search).addEventListener("click", function () {
            if (!device.connectionStatus) {
                endSearch("wifiNeedDevice");
                return;
            }
            searching = true;
            searchNote = null;
            clearTimeout(deadline);
            deadline = setTimeout(function () { endSearch("wifiNoAnswer"); }, WIFI_SEARCH_MS);
            device.findWifiNetworks();
            render();
        });
        function connect() {
            if (!chosen) return;
            device.selectWifiNetwork(chosen, $(ids.password).value, $(ids.user).value);
            sentTo = chosen;
            $(ids.password).value = "";
            render();
        }
        $(ids.connect).addEventListener("click", connect);
        $(ids.password).addEventListener("keydown", function (event) { if (event.key === "Enter") connect(); });
        device.wifiNetworksChanged.connect(function () { endSearch(null); });
        device.connectionStatusChanged.connect(function () {
            if (!device.connectionStatus && searching) endSearch("wifiNeedDevice");
            else render();
        });
        function networks() {
            return Zettik.lines(device.wifiNetworks);
        }
        function pick(name) {
            chosen = name;
            render();
        }
        listbox($(ids.list), networks, function () { return chosen; }, pick, function (name) {
            pick(name);
            $(ids.password).focus();
        });
        function render() {
            const list = $(ids.list);
            clear(list);
            list.removeAttribute("aria-activedescendant");
            const names = networks();
            names.forEach(function (name) {
                item(list, name, name === chosen ? ["current"] : [], function () { pick(name); });
            });
            if (!names.length) {
                const empty = item(list, I18n.text(searching ? "searching" : "noNetworks"), ["empty"]);
                empty.setAttribute("aria-disabled", "true");
            }
            $(ids.search).disabled = searching;
            const note = $(ids.searchNote);
            note.textContent = searching ? I18n.text("searching") : searchNote ? I18n.text(searchNote) : "";
            note.className = "note " + (searchNote ? "bad" : "");
            // The device's network is gone with the device.
            $(ids.current).textContent = (device.connectionStatus && device.selectedWifiNetwork) || "–";
            $(ids.connect).disabled = !chosen || !device.connectionStatus;
            $(ids.chosen).textContent = chosen || "";
            $(ids.sent).textContent = sentTo ? I18n.text("connectSent") + " " + sentTo : "";
        }
        return { render: render };
    }

    // What keeps the scans from being typed on this desktop; nothing while
    // keystrokes reach every program.
    function typingNote(app, ids) {
        function render() {
            const problem = app.typingProblem;
            $(ids.note).hidden = !problem;
            $(ids.note).textContent = problem ? I18n.text("typing" + problem) : "";
        }
        // The desktop's answer to its question comes while the page is open.
        app.typingProblemChanged.connect(render);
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
        let problem = "", result = null;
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
        // The application's texts name files and are English, like its log:
        // the page words them in the user's language and keeps the original,
        // with the file's name, as the tool tip.
        function worded(text) {
            if (/readable by other users/.test(text)) return I18n.text("tlsOpen");
            if (/does not hold/.test(text)) return I18n.text("tlsBad");
            if (/missing/.test(text)) return I18n.text("tlsMissing");
            return I18n.text("tlsUnusable");
        }
        function render() {
            $(ids.state).textContent = problem ? worded(problem) : I18n.text("tlsPresent");
            $(ids.state).title = problem;
            $(ids.state).className = "note " + (problem ? "bad" : "ok");
            $(ids.result).textContent = result ? (result.ok ? I18n.text("tlsStored") : worded(result.text)) : "";
            $(ids.result).title = result && !result.ok ? result.text : "";
            $(ids.result).className = "note " + (result ? (result.ok ? "ok" : "bad") : "");
        }
        refresh();
        return { render: render };
    }

    // The last scan result, replaced by every new one.
    function scanView(device, ids, onScan) {
        let last = null;
        device.scanResult.connect(function (code, text, image) {
            last = { code: code, text: text, image: image };
            render();
            if (onScan) onScan(last);
        });
        function render() {
            $(ids.kind).textContent = last ? I18n.text("result" + last.code) : I18n.text("scanNone");
            $(ids.kind).className = last ? ((last.code >= RESULT.QR_CODE && last.code <= RESULT.TEXT) ? "ok" : "bad") : "";
            $(ids.text).hidden = !last;
            $(ids.text).textContent = last ? last.text : "";
            const image = $(ids.image);
            // The prefix alone means the scan came without a picture.
            const hasPicture = last && last.image.length > "data:image/png;base64,".length;
            image.hidden = !hasPicture;
            if (hasPicture) image.src = last.image;
        }
        return { render: render };
    }

    // The link's set-up, the same on the settings page and in the wizard:
    // each page places it with <div data-part="…"> where its layout wants it.
    const PARTS = {
        "interface-buttons":
            '<div class="row" role="group" aria-labelledby="if-label">' +
            '<button class="choice" id="if-1" data-i18n="conn1"></button>' +
            '<button class="choice" id="if-2" data-i18n="conn2"></button>' +
            '<button class="choice" id="if-3" data-i18n="conn3"></button></div>' +
            '<p class="note" id="if-result" role="status"></p>',
        addresses:
            '<p class="hint" data-i18n="manualHint"></p>' +
            '<label class="field" for="addr-host" data-i18n="hostLabel"></label>' +
            '<input type="text" id="addr-host" autocomplete="off" spellcheck="false">' +
            '<div class="pair">' +
            '<div><label class="field" for="addr-port" data-i18n="portLabel"></label>' +
            '<input type="text" id="addr-port" inputmode="numeric" autocomplete="off"></div>' +
            '<div><label class="field" for="addr-bt" data-i18n="btLabel"></label>' +
            '<input type="text" id="addr-bt" autocomplete="off" spellcheck="false" placeholder="00:11:22:AA:BB:CC">' +
            '</div></div>' +
            '<div class="row submit">' +
            '<button class="action primary" id="addr-store" data-i18n="saveAddresses"></button></div>' +
            '<p class="note" id="addr-result" role="status"></p>',
        wifi:
            '<div class="wifi-grid"><div>' +
            '<p class="hint"><span data-i18n="wifiCurrent"></span> <b id="wifi-current"></b></p>' +
            '<div class="row"><button class="action" id="wifi-search" data-i18n="search"></button>' +
            '<span class="note" id="wifi-search-note" role="status"></span></div>' +
            '<ul class="pick wifi" id="wifi-list" aria-labelledby="wifi-list-label"></ul>' +
            '<span id="wifi-list-label" class="sr-only" data-i18n="wifiHeading"></span>' +
            '</div><div>' +
            '<label class="field" for="wifi-password"><span data-i18n="password"></span> <b id="wifi-chosen"></b></label>' +
            '<input type="password" id="wifi-password" autocomplete="off">' +
            '<label class="field" for="wifi-user" data-i18n="userName"></label>' +
            '<input type="text" id="wifi-user" autocomplete="off">' +
            '<div class="row submit">' +
            '<button class="action primary" id="wifi-connect" data-i18n="connect"></button>' +
            '<span class="note" id="wifi-sent" role="status"></span></div>' +
            '</div></div>'
    };

    function placeParts() {
        document.querySelectorAll("[data-part]").forEach(function (element) {
            element.innerHTML = PARTS[element.dataset.part];
        });
    }

    // The parts that set up the link, bound to the markup above.
    function linkParts(device) {
        return [
            interfaceChooser(device, { prefix: "if-", result: "if-result" }),
            addresses(device, { host: "addr-host", port: "addr-port", bt: "addr-bt", store: "addr-store",
                                result: "addr-result" }),
            wifi(device, { search: "wifi-search", list: "wifi-list", password: "wifi-password", user: "wifi-user",
                           connect: "wifi-connect", current: "wifi-current", chosen: "wifi-chosen", sent: "wifi-sent",
                           searchNote: "wifi-search-note" })
        ];
    }

    return {
        $: $,
        languages: languages,
        softwareEditor: softwareEditor,
        deviceStatus: deviceStatus,
        interfaceChooser: interfaceChooser,
        addresses: addresses,
        placeParts: placeParts,
        linkParts: linkParts,
        listbox: listbox,
        sorted: sorted,
        wifi: wifi,
        startWithDesktop: startWithDesktop,
        typingNote: typingNote,
        tlsKey: tlsKey,
        scanView: scanView
    };
})();
