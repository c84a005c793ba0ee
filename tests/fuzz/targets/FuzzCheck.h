#pragma once

// What every libFuzzer target shares: a property check that holds in every
// build type, and a Qt application created once per process.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzCheck {

// Not Q_ASSERT: the property must stop the run in the release build too, where
// libFuzzer then saves the input that broke it.
inline void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz property violated: %s\n", what);
        std::abort();
    }
}

// Creates the application once per process (LLVMFuzzerInitialize in
// FuzzInit.cpp): a GUI one on the offscreen platform, which the clipboard
// commands of scripts need and the other parsers do not mind.
void startQt(int* argc, char*** argv);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

} // namespace FuzzCheck
