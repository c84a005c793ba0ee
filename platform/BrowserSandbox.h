#pragma once

// Whether the embedded browser engine can start in this process. Its sandbox
// refuses to run for the superuser, and the engine then ends the whole
// process; only a developer's environment switch (QTWEBENGINE_DISABLE_SANDBOX
// or --no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS) lets it run there.
bool browserEngineCanStart();
