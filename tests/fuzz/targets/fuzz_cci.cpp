// The configuration file "ZkPenConfig.cci": sections, entries and script lines,
// and the list of financial software the settings offer from it.
#include "FuzzCheck.h"

#include "app/Configuration.h"
#include "output/CciFile.h"

// The file readers only read the whole file into memory before parsing it, so
// the input is parsed where it lies, without a file per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    QList<CciEntry> entries;
    if (parseCciText(FuzzCheck::bytes(data, size), entries)) {
        int line = 0;
        for (const CciEntry& entry : qAsConst(entries)) {
            FuzzCheck::require(entry.line > line, "entries out of line order");
            line = entry.line;
            FuzzCheck::require(!entry.key.contains('\n') && !entry.value.contains('\n') &&
                                   !entry.section.contains('\n'),
                               "an entry runs over its line");
            FuzzCheck::require(entry.key == entry.key.trimmed() && entry.value == entry.value.trimmed(),
                               "an entry keeps its blanks");
        }
    } else {
        FuzzCheck::require(entries.isEmpty(), "a refused file left entries");
    }
    const QByteArray section = entries.isEmpty() ? QByteArrayLiteral("KREDITOR") : entries.last().section;
    bool found = false;
    for (const CciEntry& entry : cciSection(entries, section, &found))
        FuzzCheck::require(entry.section == section && !entry.value.isEmpty(), "a section read gave a foreign entry");

    for (const QString& name : Configuration::financialSoftwares(entries))
        FuzzCheck::require(!name.isEmpty(), "an empty financial software name");
    return 0;
}
