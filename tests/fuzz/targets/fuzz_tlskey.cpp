// The text of the TLS key file: hexadecimal digits, blanks and '#' comments.
#include "FuzzCheck.h"

#include "device/TlsKey.h"

// The first byte chooses the most key bytes allowed (0 to 31); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16 * 1024)
        return 0;
    const int maxBytes = data[0] % 32;
    QByteArray key = "unchanged";
    if (!parseTlsKeyText(FuzzCheck::bytes(data + 1, size - 1), maxBytes, &key)) {
        FuzzCheck::require(key == "unchanged", "a refused key file changed the key");
        return 0;
    }
    FuzzCheck::require(!key.isEmpty() && key.size() <= maxBytes, "key size outside 1..maxBytes");
    QByteArray again;
    FuzzCheck::require(parseTlsKeyText("# again\n" + key.toHex(' ').toUpper(), maxBytes, &again) && again == key,
                       "the key written as hex does not read back");
    return 0;
}
