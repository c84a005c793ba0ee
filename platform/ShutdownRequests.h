#pragma once

#include <functional>

class QObject;

// Calls `onRequest` on the thread of `context` (in its event loop) when the
// operating system asks the process to end, as a desktop session does at
// logout, so that the application can close its files and threads in order
// instead of dying mid-write. Install once, from the main thread.
void watchShutdownRequests(QObject* context, std::function<void()> onRequest);
