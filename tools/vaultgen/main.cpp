// verdalis-vaultgen: writes a generated vault for tests and benchmarks.
//   verdalis-vaultgen --out DIR [--seed S] [--notes N] [--topics N] [--topic-notes M]
#include <cstdio>

#include "tools/vaultgen/vaultgen.h"

// Exit status 2 marks a bad command line and 1 a failed generation, so a calling script can tell
// the two apart; the usage text is repeated only for the first.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = vd::vaultgen::parse_args(args);
    if (!options) {
        std::fprintf(stderr, "verdalis-vaultgen: %s\nusage: verdalis-vaultgen --out DIR [--seed S] [--notes N] "
                             "[--topics N] [--topic-notes M]\n", options.error().c_str());
        return 2;
    }
    auto summary = vd::vaultgen::generate_vault(*options);
    if (!summary) {
        std::fprintf(stderr, "verdalis-vaultgen: %s\n", summary.error().c_str());
        return 1;
    }
    // The topic counts print as 0 when --topics is not given, because write_topics then returns
    // before filling them in.
    std::printf("wrote %zu country notes (%zu images, %zu holding \"%s\"); largest country %s with %zu notes; "
                "%zu topics, %zu topic notes\n",
                summary->country_notes, summary->images, summary->rare_word_notes,
                std::string(vd::vaultgen::kRareWord).c_str(), summary->largest_country.c_str(),
                summary->largest_country_notes, summary->topics, summary->topic_notes);
    return 0;
}
