// Protocol buffer appends and parser tokens per second, by name on one core.
// Rounds alternate the line lengths; medians and ratios close the output.
//   cobol_foundation_bench [rounds]
#include <cobrt/cobrt.hpp>

#include "BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using cobrt::Ref;

using bench::Median;

// Seconds per piece: lines of `pieces` appends (text, integer, separator in turn),
// repeated until about `total` pieces were appended.
double SecondsPerPiece(int pieces, long total)
{
    const Ref bufferClass = cobrt::find_class("ombrels-protocol-buffer");
    // Rounded down, but at least one line: for 1,000,000 pieces the sizes 10, 1,000 and 100,000
    // give 100,000, 1,000 and 10 lines.
    const long lines = std::max(1L, total / pieces);
    // Sized from the piece count so that the longest line fits with its terminator. For 10 pieces,
    // four times "Value", three one-digit integers and three separators make 26 characters,
    // against 176 bytes here.
    std::vector<char> out(16 * static_cast<std::size_t>(pieces) + 16);
    const auto start = Clock::now();
    for (long l = 0; l < lines; ++l) {
        // A new buffer for each line, so its creation, the copy into out and its finalize are in
        // the measured time. With 10 pieces a line this fixed cost weighs far more on each piece
        // than with 100,000.
        const Ref buffer = cobrt::invoke(bufferClass, "create").ref();
        for (int p = 0; p < pieces; ++p) {
            switch (p % 3) {
            case 0: cobrt::invoke(buffer, "append-z-string", "Value"); break;
            case 1: cobrt::invoke(buffer, "append-integer", p); break;
            default: cobrt::invoke(buffer, "append-char", '|');
            }
        }
        cobrt::invoke(buffer, "get-z-string", cobrt::Field(out.data(), out.size()));
        cobrt::invoke(buffer, "finalize");
    }
    // Divides by the pieces really appended, which differ from total when pieces does not divide
    // it.
    return std::chrono::duration<double>(Clock::now() - start).count() / (static_cast<double>(lines) * pieces);
}

// Seconds per token of "set-protocol-str" on a line of `tokens` tokens.
double SecondsPerToken(int tokens, int lines)
{
    std::string line;
    // Tokens are one to three digits long, and the line is built before the clock starts.
    for (int t = 0; t < tokens; ++t)
        line += (t ? "," : "") + std::to_string(t % 1000);
    const Ref parser = cobrt::invoke(cobrt::find_class("omb-protocol-parser"), "create").ref();
    const auto start = Clock::now();
    // One parser takes the same line again and again, so each call has to replace the tokens of
    // the one before. If they added up, 50 lines of 10,000 tokens would leave 500,000 and the
    // check below would report it.
    for (int l = 0; l < lines; ++l)
        cobrt::invoke(parser, "set-protocol-str", line, ',');
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (cobrt::invoke(parser, "get-token-count").int32() != tokens)
        std::fprintf(stderr, "wrong token count\n");
    cobrt::invoke(parser, "finalize");
    return seconds / (static_cast<double>(lines) * tokens);
}

} // namespace

int main(int argc, char** argv)
{
    // An argument that is not a number reads as 0 and becomes one round, so the medians have at
    // least one value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int sizes[] = {10, 1000, 100000};
    std::vector<double> perPiece[3], perToken;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 3; ++i)
            perPiece[i].push_back(SecondsPerPiece(sizes[i], 1000000));
        perToken.push_back(SecondsPerToken(10000, 50));
    }
    std::printf("protocol buffer, %d rounds (medians):\n", rounds);
    for (int i = 0; i < 3; ++i)
        std::printf("  lines of %6d pieces: %10.0f pieces/s  (%.1f ns/piece)\n", sizes[i], 1 / Median(perPiece[i]),
                    Median(perPiece[i]) * 1e9);
    // Near 1 when an append costs the same at any line length; a cost growing with the text
    // already held would push it towards 100.
    std::printf("  per-piece time, 100,000 against 1,000 pieces: %.2f (target <= 2)\n",
                Median(perPiece[2]) / Median(perPiece[1]));
    std::printf("  10 pieces against the target of 500,000 pieces/s: %.2f\n", 1 / Median(perPiece[0]) / 500000);
    std::printf("parser, set-protocol-str on a 10,000-token line: %10.0f tokens/s (target 500,000: %.2f)\n",
                1 / Median(perToken), 1 / Median(perToken) / 500000);
    return 0;
}
