// The one sink for the run time's complaints.
#include "internal.hpp"

#include <cstdio>
#include <memory>

namespace cobrt {
namespace {
using Sink = std::function<void(std::string_view)>;
struct SinkState {
  std::mutex m;
  std::shared_ptr<const Sink> sink;
};
// Lives as long as the image: threads may report during static destruction.
SinkState& state() {
  static auto* s = new SinkState;
  return *s;
}
}  // namespace

void set_report_sink(std::function<void(std::string_view)> sink) {
  std::shared_ptr<const Sink> s = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(state().m);
  state().sink = std::move(s);
}

void report(std::string_view text) {
  std::shared_ptr<const Sink> s;
  {
    std::lock_guard lock(state().m);
    s = state().sink;
  }
  if (s) {
    (*s)(text);
    return;
  }
  std::string line = "COBOL run time: ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

namespace detail {
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace detail

}  // namespace cobrt
