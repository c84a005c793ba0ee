// The output script compiler: each line of a script, the structure of the
// conditions, and the blocks a result selects.
#include "FuzzCheck.h"
#include "FuzzScripts.h"

#include "output/ScriptExpressions.h"
#include "output/ScriptProgram.h"

// One script line per input line. Syntax checks compile, never run, an
// expression, so only the size is bounded here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    static ScriptExpressions* expressions = new ScriptExpressions;
    ScriptProgram program;
    int lineNumber = 0;
    for (const QByteArray& line : FuzzCheck::bytes(data, size).split('\n')) {
        ++lineNumber;
        const int before = program.size();
        QString error;
        if (compileScriptLine(line, size > 0 && (data[0] & 1) ? expressions : nullptr, program, &error)) {
            FuzzCheck::require(program.size() - before <= 1, "one line compiled to several commands");
            if (program.size() > before) {
                const quint16 id = program.last().id;
                FuzzCheck::require(id != 0 && id != ScriptId::Prog, "a line compiled to no command");
                program.last().sourceLine = lineNumber;
            }
        } else {
            FuzzCheck::require(program.size() == before, "a refused line added a command");
            FuzzCheck::require(!error.isEmpty(), "a refused line without a message");
        }
        looksLikeUtf8(line);
    }
    QString error;
    int errorLine = 0;
    if (!checkScriptStructure(program, &error, &errorLine))
        FuzzCheck::require(!error.isEmpty() && errorLine > 0 && errorLine <= lineNumber,
                           "a structure error without its message or line");
    for (quint16 condition = ScriptId::FirstCondition; condition <= ScriptId::LastCondition; ++condition) {
        const ScriptProgram blocks = extractBlocks(program, [condition](quint16 id) { return id == condition; });
        FuzzCheck::require(blocks.size() <= program.size(), "blocks longer than the program");
        FuzzCheck::require(blocks.isEmpty() || blocks.first().id == condition, "a block without its condition");
    }
    return 0;
}
