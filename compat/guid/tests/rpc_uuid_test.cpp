/*
 * Compares the UUID functions with rows printed by a Python script, then covers refused texts and
 * null arguments by hand. RunOracle reads the rows through a pipe; for each one the test checks
 * memory layout, hash and printed form, and keeps the UUID with its sort key. Sorting the kept
 * pairs once by UuidCompare and once by key must then give the same sequence.
 */
#include "compat/rpc_uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct OracleRow {
    std::string text;
    std::string bytesLe;  // hex of uuid.UUID(text).bytes_le
    std::string sortKey;  // hex of .fields, so string order is field order
    unsigned hash;
};

std::vector<OracleRow> RunOracle() {
    std::vector<OracleRow> rows;
    // The two literals are joined at compile time, so UUID_ORACLE_SCRIPT must be a macro that
    // expands to a string literal.
    FILE* pipe = popen("python3 " UUID_ORACLE_SCRIPT, "r");
    if (!pipe) return rows;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        OracleRow row;
        // A line that doesn't yield all four fields is dropped. If the interpreter fails, the
        // result is merely short or empty, which the caller's check on the row count catches.
        if (in >> row.text >> row.bytesLe >> row.sortKey >> row.hash) rows.push_back(row);
    }
    pclose(pipe);
    return rows;
}

// Dumps the object as it lies in memory, so the result matches bytes_le only on a little-endian
// host. The 16-byte static_assert in the oracle test rules out padding.
std::string MemoryHex(const UUID& u) {
    const auto* p = reinterpret_cast<const unsigned char*>(&u);
    std::string hex;
    char two[3];
    for (size_t i = 0; i < sizeof u; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        hex += two;
    }
    return hex;
}

UUID Parse(const std::string& text) {
    UUID u{};
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failure the caller gets the nil UUID.
    EXPECT_EQ(RPC_S_OK, UuidFromStringA(reinterpret_cast<const unsigned char*>(text.c_str()), &u)) << text;
    return u;
}

}  // namespace

TEST(RpcUuid, AgreesWithPythonOracle) {
    static_assert(sizeof(UUID) == 16);
    const auto rows = RunOracle();
    ASSERT_GT(rows.size(), 300u) << "python3 oracle did not run";
    std::vector<std::pair<UUID, std::string>> parsed;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const UUID u = Parse(row.text);
        EXPECT_EQ(row.bytesLe, MemoryHex(u));
        EXPECT_EQ(row.hash, UuidHash(&u, nullptr));

        RPC_CSTR text = nullptr;
        ASSERT_EQ(RPC_S_OK, UuidToStringA(&u, &text));
        std::string lower = row.text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(lower, reinterpret_cast<char*>(text));
        EXPECT_EQ(RPC_S_OK, RpcStringFreeA(&text));
        EXPECT_EQ(nullptr, text);
        parsed.emplace_back(u, row.sortKey);
    }
    auto byUuid = parsed;
    std::sort(byUuid.begin(), byUuid.end(),
              [](const auto& a, const auto& b) { return UuidCompare(&a.first, &b.first, nullptr) < 0; });
    auto byFields = parsed;
    std::sort(byFields.begin(), byFields.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // Compares keys, not UUID objects: std::sort may reorder equal elements, and equal keys make
    // that harmless.
    for (size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(byFields[i].second, byUuid[i].second) << i;
}

TEST(RpcUuid, RejectsAnythingButThirtySixCharacters) {
    // Near misses of a valid text. The one without its first hyphen has a digit added, so it still
    // has 36 characters and fails on the hyphen position; those with 37 characters and a valid
    // start reach the check for the terminator.
    const char* bad[] = {
        "",
        "{201f5a10-a17c-11d0-9740-0060975e76ef}",
        " 201f5a10-a17c-11d0-9740-0060975e76ef",
        "201f5a10-a17c-11d0-9740-0060975e76ef ",
        "201f5a10-a17c-11d0-9740-0060975e76e",
        "201f5a10-a17c-11d0-9740-0060975e76eff",
        "201f5a10a17c-11d0-9740-0060975e76efa",
        "201f5a10-a17c-11d0-9740-0060975e76eg",
        "201f5a10-a17c+11d0-9740-0060975e76ef",
        "0x1f5a10-a17c-11d0-9740-0060975e76ef",
    };
    for (const char* text : bad) {
        UUID u{7, 7, 7, {7}};
        EXPECT_EQ(RPC_S_INVALID_STRING_UUID, UuidFromStringA(reinterpret_cast<const unsigned char*>(text), &u))
            << '"' << text << '"';
        // The 7 set beforehand must survive, which shows that a refused text leaves the target
        // unwritten.
        EXPECT_EQ(7u, u.Data1);
    }
    UUID u{};
    EXPECT_EQ(RPC_S_INVALID_STRING_UUID, UuidFromStringA(nullptr, &u));
    EXPECT_EQ(1705, RPC_S_INVALID_STRING_UUID);
}

TEST(RpcUuid, CompareTreatsNullAsNil) {
    const UUID nil{};
    // Differs from nil only in the last Data4 byte, so the comparison has to run through every
    // field before it finds the difference.
    const UUID one = Parse("00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(0, UuidCompare(nullptr, &nil, nullptr));
    EXPECT_EQ(-1, UuidCompare(nullptr, &one, nullptr));
    RPC_STATUS status = -1;
    EXPECT_EQ(1, UuidCompare(&one, nullptr, &status));
    EXPECT_EQ(RPC_S_OK, status);
    // With 16 zero bytes both sums stay 0, and so does the hash.
    EXPECT_EQ(0, UuidHash(nullptr, nullptr));
}
