// The code line read by OCR: normalising, the layouts, the check digits and
// the display of the participant number.
#include "FuzzCheck.h"

#include "output/Codeline.h"

// Holds each step's result against another: normalising against a second pass, the parse result
// against the record's type and against checkCodeline. A disagreement aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8 * 1024)
        return 0;
    const QByteArray text = FuzzCheck::bytes(data, size);
    const QByteArray once = normalizeCodeline(text);
    FuzzCheck::require(normalizeCodeline(once) == once, "normalising twice changes the line");

    CodelineRecord record;
    // A marker that shows whether a parse returning 1 wrote to this field.
    record.reference = "kept";
    const int result = parseCodeline(record, text);
    FuzzCheck::require(result >= 0 && result <= 2, "parse result outside 0..2");
    FuzzCheck::require(record.type >= CodelineUnknown && record.type <= kCodelineTypeLast, "type outside the layouts");
    FuzzCheck::require((result == 1) == (record.type == CodelineUnknown), "parse result disagrees with the type");
    // With 1 ruled out, 0 is a known layout whose check passes and 2 one whose check fails.
    if (result == 1)
        FuzzCheck::require(record.reference == "kept", "an unknown line changed a field");
    else
        FuzzCheck::require((result == 0) == checkCodeline(record), "parse result disagrees with the check");
    formatParticipant(record, true);
    formatParticipant(record, false);
    // For 10 bytes the pairs are (-1, 8), (0, 9), (1, 10) and (2, 11), so indices beyond both ends
    // are tried.
    for (int from = -1; from <= 2; ++from)
        mod10Recursive(text, from, text.size() + from - 1, text.isEmpty() ? 0 : uchar(text.at(0)) % 10);
    return 0;
}
