// The web front-end's pages in Debian's Chromium, driven by playwright-core,
// against the running application (on a private Xvfb) and the scanner
// simulator.
//
//   node pages.mjs                      runs the checks (CTest runs it so)
//   node pages.mjs --screenshots DIR    also writes every page and tab as PNG
//
// Needs ZETTIK_BIN_DIR (zettik, zettik-sim, Front/ beside them) and
// ZETTIK_SOURCE_DIR; HOME and XDG_CONFIG_HOME are the test's own.
//
// The application lets in only pages that carry the key it drew at its
// start. The test learns it as a user's browser never could: from the URL of
// the first-run page that the application opens in its own window, read
// through the browser engine's debugging port. The engine needs an X server
// for its window: a private Xvfb.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, statSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import vm from "node:vm";
import { createRequire } from "node:module";

let chromium;
try {
    ({ chromium } = await import("playwright-core"));
} catch (e) {
    console.error("playwright-core is missing: run `npm ci --prefix tests` in the source tree");
    process.exit(1);
}

const BIN = process.env.ZETTIK_BIN_DIR;
const SOURCE = process.env.ZETTIK_SOURCE_DIR;
const HOME = process.env.HOME;
const CONFIG = process.env.XDG_CONFIG_HOME || path.join(HOME, ".config");
const shotsAt = process.argv.indexOf("--screenshots");
const SHOTS = shotsAt > 0 ? path.resolve(process.argv[shotsAt + 1]) : null;
const SETTINGS = path.join(CONFIG, "Morvane", "Zettik.conf");
const LOG = path.join(HOME, "Zettik.log");
// Generous: the machine may be busy with other builds.
const START_MS = 90000;
const SCAN_MS = 90000;
const SOFTWARE = "Belegmeister 5";
const VIEWPORT = { width: 1140, height: 900 };
// The scanner's networks: one name in UTF-8 beyond ASCII.
const CAFE = "Café Zürich";
const LANGS = ["de", "fr", "it", "en"];
const axeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

let sim, app, xvfb, context, channelPort, simPort, token;
const simLines = [];

function freePort() {
    return new Promise((resolve) => {
        const server = createNetServer();
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

async function until(what, check, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > end) throw new Error("timed out waiting for " + what);
        await new Promise((r) => setTimeout(r, 50));
    }
}

const readLog = () => (existsSync(LOG) ? readFileSync(LOG, "utf8") : "");

// Sets one key in the running application's INI settings file; the
// application reads its settings afresh on every use.
function setSetting(section, key, value) {
    const lines = readFileSync(SETTINGS, "utf8").split("\n").filter((l) => !l.startsWith(key + "=") || !l);
    const at = lines.indexOf("[" + section + "]");
    if (value !== undefined) lines.splice(at < 0 ? lines.length : at + 1, 0, ...(at < 0 ? ["[" + section + "]"] : []),
                                          key + "=" + value);
    writeFileSync(SETTINGS, lines.join("\n"));
}

// One key of the application's INI settings file, as text.
function setting(section, key) {
    if (!existsSync(SETTINGS)) return undefined;
    let current = "";
    for (const line of readFileSync(SETTINGS, "utf8").split("\n")) {
        const header = line.match(/^\[(.*)\]$/);
        if (header) current = header[1];
        else if (current === section && line.startsWith(key + "=")) return line.slice(key.length + 1).trim();
    }
    return undefined;
}

function pageUrl(page, query) {
    return "file://" + path.join(BIN, "Front", page) + "?" + (query ? query + "&" : "") + "port=" + channelPort +
        "&token=" + token;
}

// The URLs of the pages open in the application's own browser engine.
async function ownPages(debugPort) {
    try {
        const response = await fetch(`http://127.0.0.1:${debugPort}/json/list`);
        return (await response.json()).map((target) => target.url);
    } catch (e) {
        return [];
    }
}

async function open(page, query) {
    const tab = await context.newPage();
    tab.on("console", (message) => { if (message.type() === "error") console.log("page:", message.text()); });
    await tab.goto(pageUrl(page, query));
    await tab.waitForSelector("body[data-connected='1']", { timeout: 20000 });
    return tab;
}

async function shoot(tab, name) {
    if (!SHOTS) return;
    mkdirSync(SHOTS, { recursive: true });
    await tab.screenshot({ path: path.join(SHOTS, name + ".png") });
}

// Presses Tab until the element that `selector` names has the focus: it is
// reachable by keyboard. Fails after a page's worth of stops.
async function tabTo(tab, selector) {
    for (let i = 0; i < 60; ++i) {
        await tab.keyboard.press("Tab");
        if (await tab.evaluate((s) => document.activeElement && document.activeElement.matches(s), selector)) return;
    }
    throw new Error("Tab never reaches " + selector);
}

// Arrow keys in a list (from its top) until its current item is `name`.
async function arrowTo(tab, list, name) {
    await tab.keyboard.press("Home");
    for (let i = 0; i < 30; ++i) {
        const current = await tab.evaluate((id) => {
            const l = document.getElementById(id);
            const li = document.getElementById(l.getAttribute("aria-activedescendant") || "");
            return li ? li.textContent : null;
        }, list);
        if (current === name) return;
        await tab.keyboard.press("ArrowDown");
    }
    throw new Error("the arrows never reach " + name + " in " + list);
}

// Serious and critical accessibility findings of the page as it is shown.
async function axeFindings(tab) {
    if (!(await tab.evaluate(() => typeof window.axe !== "undefined"))) await tab.addScriptTag({ path: axeScript });
    const result = await tab.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
    assert.ok(result.passes.length > 10, "axe-core checked next to nothing");
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "));
}

// The application's language, chosen as a user does on the language tab.
async function setLanguage(lang) {
    const tab = await open("settings.html", "tab=lang");
    await tab.click(`#langs button[data-lang='${lang}']`);
    await tab.waitForFunction((code) => document.documentElement.lang === code, LANGS[lang]);
    await until("the language in the settings", () => setting("Application", "Language") === String(lang));
    await tab.close();
}

function scan() {
    const from = simLines.length;
    sim.stdin.write("scan\n");
    return from;
}

before(async () => {
    simPort = await freePort();
    const picture = path.join(SOURCE, "tests/corpus/codeline-006.zkscan");
    sim = spawn(path.join(BIN, "zettik-sim"), ["--port", String(simPort), "--scan", picture, "--wifi-ssid", CAFE,
                                               "--access-points", "Office," + CAFE + ",Guest",
                                               // The application takes the scanner's name and port for its
                                               // own: they must reach the simulator again.
                                               "--name", "127.0.0.1", "--tcp-port", String(simPort)],
                { stdio: "pipe" });
    sim.stdout.on("data", (d) => simLines.push(...d.toString().split("\n").filter(Boolean)));
    await until("the simulator", () => simLines.some((l) => l.startsWith("listening on port")));

    // Without WizzardAlreadyRun the first start opens the first-run page; its
    // URL tells the port and the key.
    mkdirSync(path.dirname(SETTINGS), { recursive: true });
    writeFileSync(SETTINGS, [
        "[Application]", "Language=3", "",
        "[Debug]", "DoLogging=true", "UseTls=false", "",
        "[Device]", "Transport=3", "HostName=127.0.0.1", "TcpPort=" + simPort, ""
    ].join("\n"));
    xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                 { stdio: ["ignore", "pipe", "ignore"] });
    let display = "";
    xvfb.stdout.on("data", (d) => { display += d.toString(); });
    await until("the X server", () => display.includes("\n"));
    const debugPort = await freePort();
    app = spawn(path.join(BIN, "zettik"), [], {
        env: { ...process.env, QT_QPA_PLATFORM: "xcb", DISPLAY: ":" + display.trim(),
               QTWEBENGINE_REMOTE_DEBUGGING: "127.0.0.1:" + debugPort,
               QTWEBENGINE_DISABLE_SANDBOX: "1", QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu" },
        stdio: "ignore"
    });
    await until("the application's connection to the simulator",
                () => simLines.some((l) => l.startsWith("RX 0x1402")), START_MS);
    const own = await until("the first-run page in the application's window",
                            async () => (await ownPages(debugPort)).find((url) => url.includes("main.html")), START_MS);
    token = new URL(own).searchParams.get("token");
    channelPort = new URL(own).searchParams.get("port");
    assert.match(token, /^[0-9a-f]{32,}$/);
    assert.match(channelPort, /^\d+$/);

    // Chromium as root needs --no-sandbox; the network is closed, so nothing
    // may be fetched in the background.
    context = await chromium.launchPersistentContext(mkdtempSync(path.join(tmpdir(), "zettik-chromium-")), {
        executablePath: "/usr/bin/chromium",
        headless: true,
        viewport: VIEWPORT,
        args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-quic"]
    });
});

// Every text the pages name, in the markup or in their scripts, exists in
// all four languages, and every text in the table is named; the keys built
// from numbers are listed by hand.
test("every text key of the pages exists in all four languages, and no other", () => {
    const front = path.join(SOURCE, "data/Front");
    const sandbox = { navigator: { language: "en" }, document: {} };
    vm.runInNewContext(readFileSync(path.join(front, "i18n.js"), "utf8") + "\nthis.I18n = I18n;", sandbox);
    const table = sandbox.I18n.table;
    const used = new Set(["conn0", "conn1", "conn2", "conn3", "result0", "result1", "result2", "result3", "result4",
                          "result5", "result253", "result254", "problem1", "problem2", "problem3", "problem4",
                          "problem5", "typing1", "typing2", "typing3", "typing4"]);
    // The scripts write markup of their own as well.
    for (const file of ["main.html", "settings.html", "widgets.js"]) {
        const html = readFileSync(path.join(front, file), "utf8");
        for (const m of html.matchAll(/data-(?:i18n|i18n-placeholder|title)="([^"]+)"/g)) used.add(m[1]);
    }
    for (const script of ["widgets.js", "wizard.js", "settings.js"]) {
        const js = readFileSync(path.join(front, script), "utf8");
        for (const m of js.matchAll(/(?:I18n\.text\(|endSearch\()"([A-Za-z0-9]+)"\)|key: "([A-Za-z0-9]+)"/g))
            used.add(m[1] || m[2]);
        for (const m of js.matchAll(/I18n\.text\([^)]*\? "([A-Za-z0-9]+)" : "([A-Za-z0-9]+)"/g)) used.add(m[1]).add(m[2]);
        for (const m of js.matchAll(/key: [^,}]*\? "([A-Za-z0-9]+)" : "([A-Za-z0-9]+)"/g)) used.add(m[1]).add(m[2]);
    }
    assert.ok(used.size > 80, [...used].join());
    const missing = [];
    for (const key of used) {
        const row = table[key];
        if (!row || row.length !== 4 || row.some((text) => typeof text !== "string" || text.trim() === ""))
            missing.push(key);
    }
    assert.deepEqual(missing, [], "missing: " + missing.join());
    // And the other way round: a text that nothing shows is left over.
    const unused = Object.keys(table).filter((key) => !used.has(key));
    assert.deepEqual(unused, [], "unused: " + unused.join());
});

test("the application's own window reaches the bridge, and the key stays out of the log", async () => {
    // Nothing else has connected yet: these reads are the first-run page's.
    await until("the first-run page's reads", () => readLog().includes("UI appLang read"), START_MS);
    assert.ok(!readLog().includes("UI connection refused"));
    assert.ok(readLog().includes("Loading Frontend from"));
    assert.ok(!readLog().includes(token));
});

after(async () => {
    if (context) await context.close();
    if (app) app.kill("SIGTERM");
    if (xvfb) xvfb.kill("SIGTERM");
    if (sim) sim.stdin.end("quit\n");
});

test("a language change reaches the settings file and comes back as live text", async () => {
    const tab = await open("settings.html", "tab=lang");
    assert.equal(await tab.textContent("nav button[data-tab='general']"), "General");
    await tab.click("#langs button[data-lang='1']");
    await until("Language=1 in the settings", () => setting("Application", "Language") === "1");
    await tab.waitForFunction(() => document.querySelector("nav button[data-tab='general']").textContent === "Général");
    assert.equal(await tab.getAttribute("html", "lang"), "fr");
    assert.ok(readLog().includes("UI appLang written 1"));
    await tab.click("#langs button[data-lang='3']");
    await tab.waitForFunction(() => document.querySelector("nav button[data-tab='general']").textContent === "General");
    await tab.close();
});

test("a financial software is added to the preferred list and selected", async () => {
    const tab = await open("settings.html", "tab=general");
    await tab.click(`#sw-available li[title='${SOFTWARE}']`);
    await tab.click("#sw-add");
    // The first preferred software becomes the selected one by itself; the
    // selected one needs no "Select".
    await tab.click(`#sw-preferred li[title='${SOFTWARE}']`);
    await until("the selection in the settings", () => setting("Softwares", "Selected") === SOFTWARE);
    assert.ok(await tab.isDisabled("#sw-choose"));
    assert.equal(setting("Softwares", "Preferred"), SOFTWARE);
    assert.equal(await tab.textContent("#sw-selected"), SOFTWARE);
    assert.match(await tab.textContent("#app-version"), /^\d+\.\d+/);
    // On the private X server XTest reaches every program: nothing to say,
    // unless the session says Wayland (then only XWayland programs).
    const limited = (process.env.XDG_SESSION_TYPE || "").toLowerCase() === "wayland";
    assert.equal(await tab.isVisible("#typing-problem"), limited);
    if (limited) assert.match(await tab.textContent("#typing-problem"), /XWayland/);
    await tab.close();
});

test("start with the desktop writes and removes the autostart entry", async () => {
    const entry = path.join(CONFIG, "autostart", "zettik.desktop");
    const tab = await open("settings.html", "tab=general");
    assert.equal(await tab.isChecked("#start-with-desktop"), false);
    assert.ok(!existsSync(entry));
    await tab.check("#start-with-desktop");
    await until("the autostart entry", () => existsSync(entry));
    assert.match(readFileSync(entry, "utf8"), new RegExp("^Exec=" + path.join(BIN, "zettik") + "$", "m"));
    assert.equal(setting("Application", "StartWithDesktop"), "true");
    await tab.uncheck("#start-with-desktop");
    await until("the autostart entry gone", () => !existsSync(entry));
    assert.equal(setting("Application", "StartWithDesktop"), "false");
    // An entry that cannot be written: the switch flips back.
    const folder = path.dirname(entry);
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, "");
    await tab.click("#start-with-desktop");
    await until("the switch back off", async () => !(await tab.isChecked("#start-with-desktop")));
    rmSync(folder);
    await tab.close();
});

test("the scanners' TLS key is pasted on the connection tab into a private file", async () => {
    const keyFile = path.join(CONFIG, "Morvane", "zettik-tls.key");
    const tab = await open("settings.html", "tab=connection");
    // The build tree's development key serves until the user enters one.
    await tab.waitForFunction(() => document.querySelector("#tls-state").textContent === "A key is stored.");
    await tab.fill("#tls-key", "not a key");
    await tab.click("#tls-store");
    await tab.waitForFunction(() => document.querySelector("#tls-result").textContent ===
                              "The key must hold 1 to 16 bytes in hexadecimal digits.");
    assert.ok(!existsSync(keyFile));
    await tab.fill("#tls-key", "0F1E2D3C4B5A69788796A5B4C3D2E1F0");
    await tab.click("#tls-store");
    await tab.waitForFunction(() => document.querySelector("#tls-result").textContent.startsWith("Stored"));
    assert.equal(await tab.inputValue("#tls-key"), "");
    assert.equal(statSync(keyFile).mode & 0o777, 0o600);
    assert.match(readFileSync(keyFile, "utf8"), /^0f1e2d3c4b5a69788796a5b4c3d2e1f0$/m);
    assert.ok(readLog().includes("UI storeTlsKey called"));
    assert.ok(!readLog().toLowerCase().includes("0f1e2d3c"));
    await tab.close();
});

test("the connection tab switches the link and joins a WiFi network", async () => {
    const tab = await open("settings.html", "tab=connection");
    // Choosing the interface in use: the scanner confirms, and the test
    // result comes back without a test link.
    await tab.click("#if-3");
    await tab.waitForFunction(() => document.querySelector("#if-result").textContent === "Connection test passed (WiFi)");
    assert.ok(simLines.some((l) => /^RX 0x1203 1 bytes 02$/.test(l)), simLines.filter((l) => l.includes("1203")).join());
    assert.equal(await tab.textContent("#wifi-current"), CAFE);
    await tab.click("#wifi-search");
    await tab.waitForSelector("#wifi-list li:has-text('Guest')");
    assert.deepEqual(await tab.$$eval("#wifi-list li", (items) => items.map((li) => li.textContent)),
                     ["Office", CAFE, "Guest"]);
    await tab.click("#wifi-list li:has-text('Guest')");
    await tab.fill("#wifi-password", "pa55word");
    await tab.click("#wifi-connect");
    await until("the WiFi request at the scanner", () => simLines.some((l) => /^RX 0x120d /i.test(l)));
    assert.ok(readLog().includes("UI selectWifiNetwork called \"Guest\" \"********\""));
    assert.ok(!readLog().includes("pa55word"));
    await tab.close();
});

test("the test centre shows the device and the last scan whole at the design size", async () => {
    const tab = await open("settings.html", "tab=test");
    assert.equal(await tab.textContent("#dev-connection"), "WiFi");
    await tab.waitForFunction(() => document.querySelector("#dev-battery").textContent.includes("87 %"));
    await tab.waitForFunction(() => document.querySelector("#dev-firmware").textContent === "1.4.300");
    scan();
    await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
    const picture = await tab.$eval("#scan-image", (img) => ({ w: img.naturalWidth, h: img.naturalHeight }));
    assert.ok(picture.w > 100 && picture.h > 20, JSON.stringify(picture));
    assert.notEqual((await tab.textContent("#scan-text")).trim(), "");
    // Without scrolling: the picture ends inside the window, the code line
    // shows whole on one line, and the picture spans the width.
    const box = await tab.evaluate(() => {
        const img = document.querySelector("#scan-image").getBoundingClientRect();
        const pre = document.querySelector("#scan-text");
        const main = document.querySelector("main").getBoundingClientRect();
        return { imgBottom: img.bottom, imgWidth: img.width, mainWidth: main.width, preLines: pre.textContent.split("\n").length,
                 preHeight: pre.clientHeight, preScroll: pre.scrollWidth - pre.clientWidth,
                 lineHeight: parseFloat(getComputedStyle(pre).lineHeight) };
    });
    assert.ok(box.imgBottom <= VIEWPORT.height, JSON.stringify(box));
    assert.ok(box.imgWidth >= box.mainWidth * 0.8, JSON.stringify(box));
    assert.equal(box.preScroll, 0, JSON.stringify(box));
    assert.ok(box.preHeight < box.lineHeight * (box.preLines + 1) + 20, JSON.stringify(box));
    await tab.close();
});

// The simulator never leaves for long: a stand-in device, without a scanner
// or with a failed test, shows what the link's set-up says then.
test("the link's set-up says what happens without a scanner and why a test failed", async () => {
    const tab = await open("settings.html", "tab=connection");
    const said = await tab.evaluate(() => {
        const signal = () => { const s = { slots: [], connect: (f) => s.slots.push(f) };
                               s.emit = (...a) => s.slots.forEach((f) => f(...a)); return s; };
        const device = { connectionStatus: 0, selectedInterface: 3, connectionTestProblem: 0, wifiNetworks: "",
                         selectedWifiNetwork: "Office", searches: 0, findWifiNetworks() { this.searches += 1; },
                         connectionTestResult: signal(), wifiNetworksChanged: signal(),
                         connectionStatusChanged: signal() };
        const box = document.createElement("div");
        box.innerHTML = ["x-1", "x-2", "x-3", "x-result", "x-search", "x-note", "x-current", "x-chosen", "x-sent"]
            .map((id) => `<button id="${id}"></button>`).join("") +
            '<ul id="x-list"></ul><input id="x-password"><input id="x-user"><button id="x-connect"></button>';
        document.body.appendChild(box);
        const chooser = Widgets.interfaceChooser(device, { prefix: "x-", result: "x-result" });
        const wifi = Widgets.wifi(device, { search: "x-search", list: "x-list", password: "x-password", user: "x-user",
                                            connect: "x-connect", current: "x-current", chosen: "x-chosen",
                                            sent: "x-sent", searchNote: "x-note" });
        chooser.render();
        wifi.render();
        const text = (id) => document.getElementById(id).textContent;
        const out = { current: text("x-current") };
        document.getElementById("x-2").click();
        out.kept = [text("x-result"), device.selectedInterface];
        document.getElementById("x-search").click();
        out.search = [text("x-note"), device.searches];
        device.connectionStatus = 3;
        out.failures = [1, 2, 3, 4, 5].map((problem) => {
            device.connectionTestProblem = problem;
            device.connectionTestResult.emit(2, -1);
            return text("x-result");
        });
        box.remove();
        return out;
    });
    assert.equal(said.current, "–");
    assert.deepEqual(said.kept, ["Saved: will be used when the scanner connects.", 2]);
    assert.deepEqual(said.search, ["Connect the scanner first (by USB, for instance); it then searches the networks.", 0]);
    assert.deepEqual(said.failures, ["Connection test failed (Bluetooth): no answer within 15 s",
                                     "Connection test failed (Bluetooth): key refused",
                                     "Connection test failed (Bluetooth): Bluetooth is off",
                                     "Connection test failed (Bluetooth): no TLS key stored",
                                     "Connection test failed (Bluetooth): the scanner refused the connection"]);
    await tab.close();
});

// The desktop answers its question while the settings page is open.
test("the typing note follows the desktop's answer without reopening the page", async () => {
    const tab = await open("settings.html", "tab=general");
    const said = await tab.evaluate(() => {
        const slots = [];
        const app = { typingProblem: 3, typingProblemChanged: { connect: (f) => slots.push(f) } };
        const note = document.createElement("p");
        note.id = "x-typing";
        document.body.appendChild(note);
        Widgets.typingNote(app, { note: "x-typing" }).render();
        const seen = [note.textContent];
        app.typingProblem = 4;
        slots.forEach((f) => f());
        seen.push(note.textContent);
        app.typingProblem = 0;
        slots.forEach((f) => f());
        seen.push(note.hidden);
        note.remove();
        return seen;
    });
    assert.match(said[0], /asks once whether Zettik may control the keyboard/);
    assert.equal(said[1], "The desktop did not let Zettik type: scans are read, but nothing is typed. The next scan asks again.");
    assert.equal(said[2], true);
    await tab.close();
});

test("the current network clears when the scanner goes and comes back with it", async () => {
    const tab = await open("settings.html", "tab=connection");
    await tab.waitForFunction(() => document.querySelector("#wifi-current").textContent !== "–");
    await tab.evaluate(() => {
        const shown = document.querySelector("#wifi-current");
        window.seen = [];
        new MutationObserver(() => window.seen.push(shown.textContent))
            .observe(shown, { childList: true, characterData: true, subtree: true });
    });
    const from = simLines.length;
    sim.stdin.write("drop\n");
    await until("the reconnection", () => simLines.slice(from).some((l) => l.startsWith("RX 0x1402")), START_MS);
    await tab.waitForFunction(() => window.seen.includes("–"));
    await tab.waitForFunction(() => document.querySelector("#wifi-current").textContent !== "–");
    await tab.close();
});

test("the first-run wizard runs to its end", async () => {
    const tab = await open("main.html", "");
    await tab.click("#langs button[data-lang='0']");
    await tab.waitForFunction(() => document.querySelector("#wiz-next").textContent === "Weiter");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='2']");
    await tab.click("#wiz-software li:has-text('Kontorix Finanz')");
    await until("the wizard's selection", () => setting("Softwares", "Selected") === "Kontorix Finanz");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='3']");
    await tab.waitForSelector("#wiz-next:not([disabled])");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='4']");
    assert.ok(await tab.isDisabled("#wiz-next"));
    scan();
    await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-finished='1']");
    await until("the close request", () => readLog().includes("UI closeWindow called"));
    await tab.close();
    await setLanguage(3);
});

test("the software lists act only where they can, and sort as a Swiss user reads", async () => {
    const tab = await open("settings.html", "tab=general");
    assert.deepEqual(await tab.evaluate(() => Widgets.sorted(["Zebra", "Ärztekasse", "arzt", "Bank 10", "Bank 9", "Arzt"])),
                     ["arzt", "Arzt", "Ärztekasse", "Bank 9", "Bank 10", "Zebra"]);
    const names = await tab.$$eval("#sw-available li", (items) => items.map((li) => li.textContent));
    assert.deepEqual(names, [...names].sort(new Intl.Collator("de-CH", { sensitivity: "base", numeric: true }).compare));
    const disabled = () => tab.evaluate(() => ["sw-add", "sw-remove", "sw-up", "sw-down", "sw-choose"]
        .filter((id) => document.getElementById(id).disabled));
    // Nothing picked: nothing to act on, and nothing lights up under the mouse.
    assert.deepEqual(await disabled(), ["sw-add", "sw-remove", "sw-up", "sw-down", "sw-choose"]);
    const ground = (id) => tab.$eval(id, (b) => getComputedStyle(b).backgroundColor);
    for (const id of ["#sw-add", "#sw-choose"]) {
        const still = await ground(id);
        await tab.hover(id, { force: true });
        assert.equal(await ground(id), still, id);
    }
    // "Select" on an item of "Available" selects it (and makes it preferred).
    await tab.click("#sw-available li[title='Quellwald E-Banking']");
    assert.deepEqual(await disabled(), ["sw-remove", "sw-up", "sw-down"]);
    await tab.click("#sw-choose");
    await until("the selection", () => setting("Softwares", "Selected") === "Quellwald E-Banking");
    assert.ok((setting("Softwares", "Preferred") || "").includes("Quellwald E-Banking"));
    assert.equal(await tab.textContent("#sw-selected"), "Quellwald E-Banking");
    // The last preferred one cannot go down; the selected one needs no "Select".
    await tab.click("#sw-preferred li[title='Quellwald E-Banking']");
    const preferred = await tab.$$eval("#sw-preferred li", (items) => items.map((li) => li.textContent));
    const last = preferred.indexOf("Quellwald E-Banking") === preferred.length - 1;
    assert.deepEqual(await disabled(), (preferred.length === 1 ? ["sw-add", "sw-up", "sw-down", "sw-choose"]
                                        : ["sw-add", ...(last ? ["sw-down"] : []), "sw-choose"]));
    // Removing the selected software ends the selection.
    await tab.click("#sw-remove");
    await until("the selection cleared", () => !setting("Softwares", "Selected"));
    assert.equal(await tab.textContent("#sw-selected"), "none");
    await tab.close();
});

test("a WiFi search that gets no answer ends with a message", async () => {
    setSetting("Debug", "SuppressFindWifi", "true");
    try {
        const tab = await open("settings.html", "tab=connection");
        await tab.click("#wifi-search");
        assert.ok(await tab.isDisabled("#wifi-search"));
        await tab.waitForFunction(() => document.querySelector("#wifi-search-note").textContent.includes("within 10 s"),
                                  null, { timeout: 15000 });
        assert.ok(await tab.isEnabled("#wifi-search"));
        await tab.close();
    } finally {
        setSetting("Debug", "SuppressFindWifi", undefined);
    }
});

test("keyboard alone: the settings choose a software and switch the link", async () => {
    const tab = await open("settings.html", "tab=general");
    await tabTo(tab, "#sw-available");
    await arrowTo(tab, "sw-available", "Zahlwerk Kassabuch");
    await tab.keyboard.press("Enter");
    await tabTo(tab, "#sw-preferred");
    await arrowTo(tab, "sw-preferred", "Zahlwerk Kassabuch");
    await tab.keyboard.press("Enter");
    await until("the keyboard's selection", () => setting("Softwares", "Selected") === "Zahlwerk Kassabuch");
    await tabTo(tab, "nav button[data-tab='connection']");
    await tab.keyboard.press("Enter");
    await tab.waitForSelector("body[data-tab='connection']");
    await tabTo(tab, "#if-3");
    await tab.keyboard.press("Enter");
    await tab.waitForFunction(() => document.querySelector("#if-result").textContent === "Connection test passed (WiFi)");
    assert.equal(await tab.getAttribute("#if-3", "aria-pressed"), "true");
    await tab.close();
});

test("keyboard alone: the first-run wizard", async () => {
    const tab = await open("main.html", "");
    await tabTo(tab, "#langs button[data-lang='1']");
    await tab.keyboard.press("Enter");
    await tab.waitForFunction(() => document.querySelector("#wiz-next").textContent === "Suivant");
    await tabTo(tab, "#wiz-next");
    await tab.keyboard.press("Enter");
    await tab.waitForSelector("body[data-step='2']");
    await tabTo(tab, "#wiz-software");
    await arrowTo(tab, "wiz-software", "Belegmeister 5");
    await tab.keyboard.press("Enter");
    await until("the wizard's selection", () => setting("Softwares", "Selected") === "Belegmeister 5");
    await tabTo(tab, "#wiz-next");
    await tab.keyboard.press("Enter");
    await tab.waitForSelector("body[data-step='3']");
    await tabTo(tab, "#wiz-next:not([disabled])");
    await tab.keyboard.press("Enter");
    await tab.waitForSelector("body[data-step='4']");
    scan();
    await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
    await tabTo(tab, "#wiz-next");
    await tab.keyboard.press("Enter");
    await tab.waitForSelector("body[data-finished='1']");
    await tab.close();
    await setLanguage(3);
});

// axe-core's rules over every page, tab and wizard step as it is shown.
test("no serious accessibility finding on any page or tab", async () => {
    const findings = [];
    for (const name of ["lang", "general", "connection", "test"]) {
        const tab = await open("settings.html", "tab=" + name);
        findings.push(...(await axeFindings(tab)).map((f) => "settings " + name + ": " + f));
        await tab.close();
    }
    const tab = await open("main.html", "");
    for (let step = 1; step <= 4; ++step) {
        await tab.waitForSelector(`body[data-step='${step}']`);
        // The pointer stays on the row it chose: the check sees it hovered.
        if (step === 2) await tab.click("#wiz-software li:has-text('Kontorix Finanz')");
        if (step === 2) await tab.hover("#wiz-software li.current");
        findings.push(...(await axeFindings(tab)).map((f) => "wizard step " + step + ": " + f));
        if (step < 4) {
            await tab.waitForSelector("#wiz-next:not([disabled])");
            await tab.click("#wiz-next");
        }
    }
    await tab.close();
    assert.deepEqual(findings, []);
});

// With --screenshots: every page, tab and wizard step in the four languages,
// the test centre and the last wizard step with a scan.
test("screenshots in every language", { skip: !SHOTS }, async () => {
    for (let lang = 0; lang < LANGS.length; ++lang) {
        await setLanguage(lang);
        for (const name of ["lang", "general", "connection", "test"]) {
            const tab = await open("settings.html", "tab=" + name);
            if (name === "general") await tab.click("#sw-preferred li >> nth=0");
            if (name === "connection") {
                await tab.click("#if-3");
                await tab.waitForFunction(() => document.querySelector("#if-result").className.includes("ok"));
                await tab.click("#wifi-search");
                await tab.waitForSelector("#wifi-list li:not(.empty)");
                await tab.click("#wifi-list li >> nth=1");
            }
            if (name === "test") {
                scan();
                await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
                await tab.waitForFunction(() => document.querySelector("#scan-image").complete);
            }
            await shoot(tab, `settings-${name}-${LANGS[lang]}`);
            await tab.close();
        }
        const tab = await open("main.html", "");
        for (let step = 1; step <= 4; ++step) {
            await tab.waitForSelector(`body[data-step='${step}']`);
            if (step === 4) {
                scan();
                await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
            }
            await shoot(tab, `wizard-${step}-${LANGS[lang]}`);
            if (step < 4) {
                await tab.waitForSelector("#wiz-next:not([disabled])");
                await tab.click("#wiz-next");
            }
        }
        await tab.close();
    }
    await setLanguage(3);
});

// Before the application answers, the page speaks the browser's language:
// the notice that it cannot be reached too.
test("the offline notice is in the browser's language", async () => {
    const tab = await context.newPage();
    await tab.addInitScript(() => Object.defineProperty(navigator, "language", { get: () => "it-CH" }));
    await tab.goto("file://" + path.join(BIN, "Front", "settings.html") + "?tab=general&port=" + (await freePort()));
    await tab.waitForSelector("body.offline");
    assert.equal(await tab.textContent("#offline"), "Nessuna connessione all'applicazione Zettik.");
    assert.equal(await tab.textContent("nav button[data-tab='test']"), "Centro di test");
    await tab.close();
});

// A sandboxed frame sends the Origin "null", as the local pages do: on any web
// site it could otherwise read the WiFi list and write the settings.
test("a sandboxed frame on a foreign page cannot use the bridge", async () => {
    const frame = `<script>
        var done = function (what) { parent.postMessage(what, "*"); };
        var seen = false;
        var s = new WebSocket("ws://127.0.0.1:${channelPort}/?token=${"0".repeat(32)}");
        s.onopen = function () { s.send(JSON.stringify({ type: 3, id: 1 })); };
        s.onmessage = function () { seen = true; };
        s.onclose = function (e) { done((seen ? "answered " : "closed ") + e.code); };
    </script>`;
    const server = createServer((request, response) => {
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<iframe sandbox="allow-scripts" srcdoc='${frame.replace(/'/g, "&#39;")}'></iframe>
            <script>window.onmessage = function (e) { document.title = e.data; };</script>`);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const before = readLog().split("UI connection refused: the page's key is wrong").length;
    const tab = await context.newPage();
    await tab.goto("http://127.0.0.1:" + server.address().port + "/");
    await tab.waitForFunction(() => document.title !== "", null, { timeout: 20000 });
    assert.equal(await tab.title(), "closed 1008");
    await until("the refusal in the log",
                () => readLog().split("UI connection refused: the page's key is wrong").length > before);
    await tab.close();
    server.close();
});

test("a page from a foreign http origin cannot connect", async () => {
    const server = createServer((request, response) => {
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(`<script>
            var s = new WebSocket("ws://127.0.0.1:${channelPort}");
            s.onopen = function () { document.title = "open"; };
            s.onclose = function () { if (document.title !== "open") document.title = "refused"; };
        </script>`);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const origin = "http://127.0.0.1:" + server.address().port;
    const tab = await context.newPage();
    await tab.goto(origin + "/");
    await tab.waitForFunction(() => document.title !== "");
    assert.equal(await tab.title(), "refused");
    await until("the refusal in the log", () => readLog().includes(`UI connection refused from origin "${origin}"`));
    await tab.close();
    server.close();
});
