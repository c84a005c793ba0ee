// Randomized harness for the code-line parser and the IBAN search: feeds
// random and mutated lines and checks that nothing crashes and that the
// results keep their promises. A fixed seed makes every run repeatable.
//
//   fuzz_payment [--iterations N] [--seed S] [--max-length L]

#include "imaging/IbanSearch.h"
#include "output/Codeline.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Enough for four huge texts, at the iterations 4999, 9999, 14999 and 19999; a run of fewer than
// 5000 has none.
constexpr long kDefaultIterations = 20000;
constexpr unsigned kDefaultSeed = 20261215;
constexpr int kDefaultMaxLength = 120;
// Now and then a text longer than the IBAN search's 16-bit indexes reach.
constexpr int kHugeTextEvery = 5000;
// Upper limit of the filler in front of the label. It lies above 32767, the largest signed 16-bit
// value, so some labels start beyond it and others before it.
constexpr int kHugeTextLength = 40000;
// The length of the Maltese IBAN among the seeds. checkMatch() refuses anything longer, so this
// must grow if the search learns a country with longer numbers.
constexpr int kLongestIban = 31;

const char* const kSeeds[] = {
    "0100000123458>000000000000000012345678903+ 010123453>",
    "042>000000000000000012345678903+ 010123453>",
    "2100000123456>000000000000000012345678903+ 010123453>",
    "0100000123458>0000000123456786+ 010123453>",
    "042>0000000123456786+ 010123453>",
    "<00000100000123450> 000000012345678+ 12344>",
    "000000012345678+ 12344>",
    "000000000000000012345678903+ 012345671>",
    "010123453>",
    "IBAN CH93 0076 2011 6238 5295 7",
    "1BAN DE89 3704 0044 0532 0130 00",
    "Konto: GB82 WEST 1234 5698 7654 32\nIBAN: MT84MALT011000012345MTLCAST001S",
    "IBAN CH93 0076 2011\n6238 5295 7 IBAN NO9386011117947",
};

// Characters that steer the parsers: separators, the unreadable mark, white
// space, label letters, and the odd byte outside ASCII.
const char kAlphabet[] = "0123456789<>+ _\t\r\n\v\fIBANCHDEGMTOX1-./";

struct Options
{
    long iterations = kDefaultIterations;
    unsigned seed = kDefaultSeed;
    int maxLength = kDefaultMaxLength;
};

// How often each path was taken, so that a run shows it reached them all.
struct Stats
{
    // Indexed by the result of parseCodeline(): 0 for a valid line, 1 for an unknown layout, 2 for
    // a failed check.
    long parseResults[3] = {0, 0, 0};
    // These count matches, not inputs: two modes with three searches each can add up to six for
    // one text.
    long validIbans = 0;
    long invalidIbans = 0;
};

class Fuzzer
{
public:
    explicit Fuzzer(const Options& options) : m_options(options), m_rng(options.seed) {}

    bool run()
    {
        for (long i = 0; i < m_options.iterations; ++i) {
            // Huge texts ignore the length limit of the options. Each input goes to all three
            // targets in turn, and the first broken promise ends the run.
            QByteArray input = (i % kHugeTextEvery == kHugeTextEvery - 1) ? hugeText() : nextInput();
            if (!fuzzCodeline(input) || !fuzzIban(input) || !fuzzMod97(input))
                return false;
        }
        return true;
    }

    const Stats& stats() const { return m_stats; }

private:
    // Gives 0..n-1, and 0 for an empty range, so sizes of empty texts can be passed without a
    // check.
    int below(int n) { return n <= 0 ? 0 : int(m_rng() % unsigned(n)); }

    char randomChar()
    {
        // One character in eight is any byte at all, including zero and values that are not valid
        // UTF-8.
        if (below(8) == 0)
            return char(below(256));
        // sizeof also counts the terminating zero of the literal; the subtraction keeps it out of
        // the choice.
        return kAlphabet[below(int(sizeof kAlphabet) - 1)];
    }

    QByteArray seed() { return QByteArray(kSeeds[below(int(sizeof kSeeds / sizeof kSeeds[0]))]); }

    QByteArray nextInput()
    {
        // A quarter of the inputs are random from start to end, with lengths from 0 up to and
        // including the maximum.
        if (below(4) == 0) {
            QByteArray random;
            const int length = below(m_options.maxLength + 1);
            for (int i = 0; i < length; ++i)
                random.append(randomChar());
            return random;
        }
        QByteArray s = seed();
        // Every seed is mutated at least once, yet an edit can leave it as it was, such as a
        // replacement or removal at the very end. In this way intact lines also reach the parsers.
        const int mutations = 1 + below(4);
        for (int i = 0; i < mutations; ++i)
            mutate(s);
        return s;
    }

    void mutate(QByteArray& s)
    {
        // The position may equal the size, so that insertions can also append. Replacing a
        // character needs the extra check for that reason.
        const int at = below(s.size() + 1);
        switch (below(6)) {
        case 0:
            if (at < s.size())
                s[at] = randomChar();
            break;
        case 1:
            s.insert(at, randomChar());
            break;
        case 2:
            s.remove(at, 1 + below(3));
            break;
        case 3:
            s.truncate(at);
            break;
        case 4: {
            const QByteArray other = seed();
            // Joins the front of this text to the tail of another seed, which yields lines that
            // begin in one layout and end in another.
            s = s.left(at) + other.mid(below(other.size()));
            break;
        }
        default:
            s.insert(at, s.mid(below(s.size()), below(8)));
            break;
        }
        // Applied after every single edit, so growth does not add up over several mutations.
        if (s.size() > m_options.maxLength)
            s.truncate(m_options.maxLength);
    }

    QByteArray hugeText()
    {
        // The filler moves the label and its IBAN to a random distance from the start, from 0 to
        // 39999 characters.
        QByteArray s(below(kHugeTextLength), 'x');
        s.append(" IBAN ");
        s.append(seed());
        return s;
    }

    bool fail(const char* what, const QByteArray& input)
    {
        // Printed as hex because inputs can contain zeros, line breaks and bytes that a terminal
        // would not show. Always returns false, so a check can report and leave in one statement.
        std::fprintf(stderr, "fuzz_payment: %s\ninput (hex): %s\n", what, input.toHex().constData());
        return false;
    }

    bool fuzzCodeline(const QByteArray& input)
    {
        const QByteArray line = normalizeCodeline(input);
        if (normalizeCodeline(line) != line)
            return fail("normalising twice changed the line", input);

        // A record filled before keeps its fields when the new line is unknown.
        CodelineRecord record;
        // The seed may also be a text with an IBAN. That does not matter, as the comparison below
        // is with whatever the record holds after this call.
        parseCodeline(record, seed());
        const CodelineRecord before = record;
        const int result = parseCodeline(record, input);
        // Must come before the counting, which uses the result as an index into an array of three.
        if (result < 0 || result > 2)
            return fail("result outside 0..2", input);
        ++m_stats.parseResults[result];
        if (record.type < CodelineUnknown || record.type > kCodelineTypeLast)
            return fail("type outside the layouts", input);
        if ((result == 1) != (record.type == CodelineUnknown))
            return fail("result 1 and type 0 disagree", input);
        // Holds for unknown layouts too: the record takes over the new line even where its other
        // fields stay.
        if (record.line != line)
            return fail("line is not the normalised text", input);
        if (result == 1 && (record.reference != before.reference || record.amount != before.amount ||
                            record.participant != before.participant || record.docTypeCode != before.docTypeCode))
            return fail("unknown layout changed the previous fields", input);
        // A result of 0 requires the check to pass and 2 requires it to fail. Result 1 is left out
        // because the fields then still belong to the line before.
        if ((result == 0) != ::checkCodeline(record) && result != 1)
            return fail("result and checkCodeline disagree", input);
        if (result == 0 && record.line.contains('_'))
            return fail("a line with the unreadable mark passed", input);

        // Starts from an empty record, so a result that depended on earlier contents, or on
        // characters that normalising removes, would differ here.
        CodelineRecord again;
        if (result != 1 && parseCodeline(again, line) != result)
            return fail("the normalised line parses differently", input);

        // From here on the return values are ignored, and only crashes and sanitizer reports
        // matter.
        formatParticipant(record, false);
        formatParticipant(record, true);
        if (std::strlen(codelineTypeName(record.type)) == 0)
            return fail("empty layout name", input);
        // Starts before the text and may run past its end, in steps of 1 to 4. For an empty input
        // the third argument can be as low as -2.
        for (int k = -1; k <= input.size() + 1; k += 1 + below(4))
            mod10Recursive(input, k, input.size() - below(3), below(10));
        return true;
    }

    bool checkMatch(const IbanMatch& m, const QString& text, bool acceptInvalid, const QByteArray& input)
    {
        // The search looks at no more than kMaxIbanSearchChars characters, so an index beyond that
        // is wrong even if the text goes on. An index equal to the limit is allowed.
        const int reach = qMin(text.size(), kMaxIbanSearchChars);
        if (m.start < 0 || m.end < 0 || m.start > reach || m.end > reach)
            return fail("IBAN match index outside the text", input);
        if (!acceptInvalid && m.invalid)
            return fail("invalid IBAN returned although not accepted", input);
        // An empty IBAN means that nothing was found. The indexes and the flag have been checked
        // by then, as they must hold in that case too.
        if (m.iban.isEmpty())
            return true;
        ++(m.invalid ? m_stats.invalidIbans : m_stats.validIbans);
        if (m.iban.size() > kLongestIban || ibanLength(m.iban.left(2)) == 0)
            return fail("IBAN longer than its country allows or unknown country", input);
        for (QChar c : m.iban) {
            if (c.isSpace())
                return fail("white space inside a returned IBAN", input);
        }
        if (!m.invalid && !ibanValid(m.iban))
            return fail("IBAN reported valid fails the check", input);
        return true;
    }

    bool fuzzIban(const QByteArray& input)
    {
        // Latin-1 gives every byte a character; UTF-8 brings in characters
        // such as other scripts' digits that the patterns' \d also matches.
        const QString text = below(2) ? QString::fromLatin1(input) : QString::fromUtf8(input);
        for (bool acceptInvalid : {false, true}) {
            if (!checkMatch(findIban(text, acceptInvalid), text, acceptInvalid, input) ||
                !checkMatch(findIbanAfterLabel(text, acceptInvalid), text, acceptInvalid, input) ||
                !checkMatch(searchIban(text, acceptInvalid), text, acceptInvalid, input))
                return false;
        }
        return true;
    }

    bool fuzzMod97(const QByteArray& input)
    {
        // Letters and other characters are passed in as well; for them only the range of the
        // result is checked.
        const int any = mod97(QString::fromLatin1(input));
        if (any < 0 || any > 96)
            return fail("mod97 outside 0..96", input);
        QByteArray digits;
        int byDigits = 0;
        for (char c : input) {
            if (c >= '0' && c <= '9') {
                digits.append(c);
                // Long division, digit by digit: 123 gives 1, then 12, then 123 % 97 = 26. The
                // value before the remainder is at most 969, so texts of any length fit an int.
                byDigits = (byDigits * 10 + (c - '0')) % 97;
            }
        }
        // A text without digits leaves an empty string and a remainder of 0, which mod97() has to
        // match.
        if (mod97(QString::fromLatin1(digits)) != byDigits)
            return fail("mod97 differs from the remainder", input);
        return true;
    }

    Options m_options;
    Stats m_stats;
    std::mt19937 m_rng;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a name at the end of the line is refused.
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        char* end = nullptr;
        const long number = std::strtol(value, &end, 10);
        // Refuses an empty value, trailing characters as in 12x, and negative numbers.
        if (*value == '\0' || *end != '\0' || number < 0)
            return false;
        // A --max-length above 100000 matches no branch and ends in the last one, just like an
        // unknown name.
        if (arg == "--iterations")
            options.iterations = number;
        else if (arg == "--seed")
            options.seed = unsigned(number);
        else if (arg == "--max-length" && number <= 100000)
            options.maxLength = int(number);
        else
            return false;
    }
    return true;
}

} // namespace

// Returns 0 when all checks held, 1 after a broken promise and 2 for a wrong command line, so a
// script can tell them apart.
int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--iterations N] [--seed S] [--max-length L]\n", argv[0]);
        return 2;
    }
    Fuzzer fuzzer(options);
    if (!fuzzer.run())
        return 1;
    std::printf("fuzz_payment: %ld inputs, seed %u, no fault; code lines valid %ld, unknown %ld, check failed %ld; "
                "IBANs valid %ld, invalid %ld\n",
                options.iterations, options.seed, fuzzer.stats().parseResults[0], fuzzer.stats().parseResults[1],
                fuzzer.stats().parseResults[2], fuzzer.stats().validIbans, fuzzer.stats().invalidIbans);
    return 0;
}
