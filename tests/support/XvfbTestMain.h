#pragma once

// The main of a Qt test that needs a real X server: the test runs as an
// ordinary X client of a private Xvfb, which it may type into.

#include "XvfbServer.h"

#include <QApplication>
#include <QtTest>

#include <cstdio>

// Starts `server`, stores its display name in `display` (for the test's own
// connections and child processes) and runs the slots of Test.
template <typename Test> int runTestOnXvfb(int argc, char** argv, XvfbServer& server, QByteArray& display)
{
    if (!server.start()) {
        fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    display = server.display();
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 1;
    {
        QApplication app(argc, argv);
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}
