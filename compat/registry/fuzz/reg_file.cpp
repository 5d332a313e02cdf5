// The .reg reader and writer: read, save, read again. The second read must give
// the same tree, with the same entries kept verbatim, and the second save the
// same text; so no input makes a save lose what the first read kept.
#include "tree.h"
#include "omtest/FuzzFail.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace compat::registry::detail;

void ExpectSameKey(const Key& a, const Key& b, const std::string& path)
{
    if (a.name != b.name)
        omtest::FuzzFail("key renamed: " + path + ": " + a.name + " / " + b.name);
    if (a.values.size() != b.values.size())
        omtest::FuzzFail("values lost or added: " + path);
    for (size_t i = 0; i < a.values.size(); ++i) {
        const Value& x = a.values[i];
        const Value& y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data)
            omtest::FuzzFail("value changed: " + path + " value " + x.name);
    }
    if (a.unparsed != b.unparsed)
        omtest::FuzzFail("kept lines changed: " + path);
    if (a.subKeys.size() != b.subKeys.size())
        omtest::FuzzFail("sub-keys lost or added: " + path);
    for (size_t i = 0; i < a.subKeys.size(); ++i)
        ExpectSameKey(a.subKeys[i], b.subKeys[i], path + "\\" + a.subKeys[i].name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> errors;
    const Tree first = Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.reg", errors);
    const std::string saved = Serialize(first);
    std::vector<std::string> again;
    const Tree second = Parse(saved, "saved.reg", again);
    for (int r = 0; r < kRootCount; ++r)
        ExpectSameKey(first.roots[r], second.roots[r], kRootNames[r]);
    if (first.preamble != second.preamble)
        omtest::FuzzFail("kept lines before the first key changed: " + saved);
    if (first.orphans != second.orphans)
        omtest::FuzzFail("kept sections changed: " + saved);
    if (Serialize(second) != saved)
        omtest::FuzzFail("second save differs: " + saved);
    return 0;
}
