// The driver's "--threads N": scans give the same replies at any count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// 200 notes, odd numbers under de and even under fr, spread over nine days and seven distinct
// bodies. vault.json lists no countries. Each thread count gets a fresh driver, and its three
// search replies and recent-activity reply are joined into one text, which must match byte for
// byte.
TEST(DriverThreads, TheThreadCountChangesNoReply) {
    vault_test::TempDir tmp;
    for (int n = 0; n < 200; ++n)
        vault_test::put(tmp.path() / "v/notes" / (n % 2 ? "de" : "fr") / ("N" + std::to_string(n) + ".md"),
                        "---\nid: N" + std::to_string(n) + "\ndate: 2025-01-0" + std::to_string(n % 9 + 1) +
                            "\ntitle: Note " + std::to_string(n) + "\n---\n\nbody " + std::to_string(n % 7));
    vault_test::put(tmp.path() / "v/vault.json", R"({"version":"1.0","created":"c","countries":{}})");
    std::vector<std::string> replies;
    for (const char* threads : {"1", "4"}) {
        vault_test::Driver d(tmp.path(), {"--threads", threads});
        EXPECT_TRUE(d.call("open_vault", vault_test::obj({{"path", vault_test::q("v")}})).ok);
        std::string all;
        for (const char* query : {"", "body 3", "NOTE 1"})
            all += d.call("search_notes", vault_test::obj({{"query", vault_test::q(query)}})).value + "\n";
        all += d.call("get_recent_activity", vault_test::obj({{"limit", "7"}})).value;
        replies.push_back(all);
    }
    EXPECT_EQ(replies[0], replies[1]);
    // A hit on N199 shows the scans reached the last note written.
    EXPECT_NE(replies[0].find("N199"), std::string::npos);
}

TEST(DriverThreads, AnUnknownOptionIsRefused) {
    vault_test::TempDir tmp;
    // A thread count that is not a number makes the driver end without answering any request.
    vault_test::Driver d(tmp.path(), {"--threads", "none"});
    EXPECT_EQ(d.call("get_all_countries_metadata").value, "<driver ended>");
}

}  // namespace
