// The text of a scanned QR payload, in the character set its third line names.
#include "FuzzCheck.h"

#include "imaging/QrText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray payload = FuzzCheck::bytes(data, size);
    const QString text = decodeQrText(payload);
    // Every decoder here maps each byte to at most one UTF-16 unit or a pair.
    FuzzCheck::require(text.size() <= payload.size(), "decoded text longer than its payload");
    FuzzCheck::require(payload.isEmpty() == text.isEmpty(), "a payload decoded to nothing or out of nothing");
    // Plain ASCII reads the same in every character set offered.
    bool ascii = true;
    for (const char c : payload)
        ascii = ascii && uchar(c) < 0x80;
    if (ascii)
        FuzzCheck::require(text == QString::fromLatin1(payload.constData(), payload.size()),
                           "ASCII payload changed in decoding");
    return 0;
}
