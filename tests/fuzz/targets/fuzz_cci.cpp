// The configuration file "ZkPenConfig.cci": sections, entries and script lines,
// and the list of financial software the settings offer from it.
#include "FuzzCheck.h"
#include "FuzzFiles.h"

#include "app/Configuration.h"
#include "output/CciFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QString path = FuzzFiles::write(QStringLiteral("Config/ZkPenConfig.cci"), FuzzCheck::bytes(data, size));
    QList<CciEntry> entries;
    if (readCciFile(path, entries)) {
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
    for (const CciEntry& entry : readCciSection(path, section, &found))
        FuzzCheck::require(entry.section == section && !entry.value.isEmpty(), "a section read gave a foreign entry");

    const Configuration configuration(nullptr, FuzzFiles::scratch().path());
    for (const QString& name : configuration.financialSoftwares())
        FuzzCheck::require(!name.isEmpty(), "an empty financial software name");
    return 0;
}
