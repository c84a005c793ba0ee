// Connects a page to the Zettik application: the port comes from the page's
// query ("port=N"; none means 12345), the application listens on the IPv4
// loopback address only, and lets a page in only with the key that it put
// into the page's query ("token=…") when it opened the page.
"use strict";

const Zettik = (function () {
    const DEFAULT_PORT = 12345;
    // The application closes a connection that has been silent for five
    // minutes; an open page says it is still there well before.
    const KEEPALIVE_MS = 60000;
    // The channel's "idle" message: harmless at any time.
    const IDLE_MESSAGE_TYPE = 4;
    const KEEPALIVE_MESSAGE = JSON.stringify({ type: IDLE_MESSAGE_TYPE });
    // The codes that the application's objects carry. A scan's kind: 1 to 5
    // are texts read, 253 and 254 a payment slip whose check failed.
    const RESULT = Object.freeze({ ERROR: 0, QR_CODE: 1, CODE_LINE: 2, IBAN: 3, BARCODE: 4, TEXT: 5,
                                   IBAN_INVALID: 253, CODE_LINE_INVALID: 254 });
    // connectionStatus and selectedInterface: the scanner's link, or none.
    const LINK = Object.freeze({ NONE: 0, USB: 1, BLUETOOTH: 2, WIFI: 3 });
    // The error of a connection test that passed.
    const TEST_PASSED = 0;

    function query(name) {
        return new URLSearchParams(window.location.search).get(name);
    }

    function port() {
        const text = query("port");
        const number = text === null ? DEFAULT_PORT : parseInt(text, 10);
        return number > 0 && number < 65536 ? number : DEFAULT_PORT;
    }

    function open() {
        return new WebSocket("ws://127.0.0.1:" + port() + "/?token=" + encodeURIComponent(query("token") || ""));
    }

    // The page's body says whether the application is reached: the class
    // "offline" shows the notice, data-connected is for tests.
    function online(yes) {
        document.body.classList.toggle("offline", !yes);
        document.body.dataset.connected = yes ? "1" : "0";
    }

    // Calls ready(application, device) once the channel is up.
    function connect(ready) {
        let socket, keepalive;
        try {
            socket = open();
        } catch (e) {
            online(false);
            return;
        }
        socket.onopen = function () {
            keepalive = setInterval(function () { socket.send(KEEPALIVE_MESSAGE); }, KEEPALIVE_MS);
            new QWebChannel(socket, function (channel) {
                ready(channel.objects.application, channel.objects.device);
                online(true);
            });
        };
        socket.onclose = function () {
            clearInterval(keepalive);
            online(false);
        };
    }

    // A constant property is sent once per channel; a short second channel
    // reads its current value (the firmware version after a new connection).
    function readConstant(objectName, property, done) {
        const socket = open();
        socket.onopen = function () {
            new QWebChannel(socket, function (channel) {
                const value = channel.objects[objectName][property];
                socket.close();
                done(value);
            });
        };
    }

    function lines(text) {
        return text ? text.split("\n").filter(function (line) { return line.trim() !== ""; }) : [];
    }

    return { query: query, connect: connect, readConstant: readConstant, lines: lines,
             RESULT: RESULT, LINK: LINK, TEST_PASSED: TEST_PASSED };
})();
