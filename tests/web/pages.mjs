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

function scan() {
    const from = simLines.length;
    sim.stdin.write("scan\n");
    return from;
}

before(async () => {
    simPort = await freePort();
    const picture = path.join(SOURCE, "tests/corpus/codeline-006.zkscan");
    sim = spawn(path.join(BIN, "zettik-sim"), ["--port", String(simPort), "--scan", picture], { stdio: "pipe" });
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
    await shoot(tab, "settings-lang");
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
    await tab.click(`#sw-preferred li[title='${SOFTWARE}']`);
    await tab.click("#sw-choose");
    await until("the selection in the settings", () => setting("Softwares", "Selected") === SOFTWARE);
    assert.equal(setting("Softwares", "Preferred"), SOFTWARE);
    assert.equal(await tab.textContent("#sw-selected"), SOFTWARE);
    assert.match(await tab.textContent("#app-version"), /^\d+\.\d+/);
    await shoot(tab, "settings-general");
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

test("the scanners' TLS key is pasted on the test tab into a private file", async () => {
    const keyFile = path.join(CONFIG, "Morvane", "zettik-tls.key");
    const tab = await open("settings.html", "tab=test");
    // The build tree's development key serves until the user enters one.
    await tab.waitForFunction(() => document.querySelector("#tls-state").textContent === "A key is stored.");
    await tab.fill("#tls-key", "not a key");
    await tab.click("#tls-store");
    await tab.waitForFunction(() => document.querySelector("#tls-result").textContent.includes("1 to 16 bytes"));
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

test("the test tab shows the device and a scan with its picture", async () => {
    const tab = await open("settings.html", "tab=test");
    assert.equal(await tab.textContent("#dev-connection"), "WiFi");
    await tab.waitForFunction(() => document.querySelector("#dev-battery").textContent.includes("87 %"));
    await tab.waitForFunction(() => document.querySelector("#dev-firmware").textContent === "1.4.300");
    // Choosing the interface in use: the scanner confirms, and the test
    // result comes back without a test link.
    await tab.click("#if-3");
    await tab.waitForFunction(() => document.querySelector("#if-result").textContent === "Connection test passed (WiFi)");
    assert.ok(simLines.some((l) => /^RX 0x1203 1 bytes 02$/.test(l)), simLines.filter((l) => l.includes("1203")).join());
    await tab.click("#wifi-search");
    await tab.waitForSelector("#wifi-list li:has-text('Guest')");
    await tab.click("#wifi-list li:has-text('Guest')");
    await tab.fill("#wifi-password", "pa55word");
    await tab.click("#wifi-connect");
    await until("the WiFi request at the scanner", () => simLines.some((l) => /^RX 0x120d /i.test(l)));
    assert.ok(readLog().includes("UI selectWifiNetwork called \"Guest\" \"********\""));
    assert.ok(!readLog().includes("pa55word"));

    scan();
    await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
    const picture = await tab.$eval("#scan-image", (img) => ({ w: img.naturalWidth, h: img.naturalHeight }));
    assert.ok(picture.w > 100 && picture.h > 20, JSON.stringify(picture));
    assert.notEqual((await tab.textContent("#scan-text")).trim(), "");
    await shoot(tab, "settings-test");
    await tab.close();
});

test("the first-run wizard runs to its end", async () => {
    const tab = await open("main.html", "");
    await shoot(tab, "wizard-1-language");
    await tab.click("#langs button[data-lang='0']");
    await tab.waitForFunction(() => document.querySelector("#wiz-next").textContent === "Weiter");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='2']");
    await tab.click("#wiz-software li:has-text('Kontorix Finanz')");
    await until("the wizard's selection", () => setting("Softwares", "Selected") === "Kontorix Finanz");
    await shoot(tab, "wizard-2-software");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='3']");
    await tab.waitForSelector("#wiz-next:not([disabled])");
    await shoot(tab, "wizard-3-connection");
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-step='4']");
    assert.ok(await tab.isDisabled("#wiz-next"));
    scan();
    await tab.waitForSelector("#scan-image:not([hidden])", { timeout: SCAN_MS });
    await tab.click("#wiz-next");
    await tab.waitForSelector("body[data-finished='1']");
    await shoot(tab, "wizard-4-scan");
    await until("the close request", () => readLog().includes("UI closeWindow called"));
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
