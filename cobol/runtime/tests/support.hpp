// Test helpers: captured reports and a recording system exception handler.
#pragma once

#include <cobrt/cobrt.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace cobrt_test {

// Collects the run time's reports for the life of the object.
class ReportCapture {
 public:
  ReportCapture() {
    cobrt::set_report_sink([this](std::string_view t) {
      std::lock_guard lock(m_);
      lines_.emplace_back(t);
    });
  }
  ~ReportCapture() { cobrt::set_report_sink({}); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(m_);
    lines_.clear();
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

struct RaiseRecord {
  cobrt::Ref raiser;
  std::int32_t number;
  std::vector<std::string> texts;
};

// Class "test-exception-handler": its factory method "on-exception" records every raise.
class TestExceptionHandler : public cobrt::Object {
 public:
  using Super = cobrt::Object;
  static constexpr std::string_view cobol_name = "test-exception-handler";
  static inline std::mutex m;
  static inline std::vector<RaiseRecord> records;
  static inline int throw_next = 0;  // 1: a C++ exception leaves the handler; 2: the handler raises again

  static void on_exception(cobrt::Ref, cobrt::Ref raiser, std::int32_t number, cobrt::Ref parameters) {
    RaiseRecord r{raiser, number, {}};
    if (auto coll = cobrt::pin<cobrt::OrderedCollection>(parameters))
      for (cobrt::Ref e : coll->elements())
        if (auto text = cobrt::pin<cobrt::CharArray>(e)) r.texts.push_back(text->text());
    {
      std::lock_guard lock(m);
      records.push_back(r);
    }
    if (throw_next == 1) throw std::runtime_error("handler failed");
    if (throw_next == 2) cobrt::raise(raiser, 77, "inner");
  }
  static void define(cobrt::ClassDef<TestExceptionHandler>& c) { c.factory("on-exception", &on_exception); }
};

// Installs the recording handler for its scope and restores the previous one.
class HandlerScope {
 public:
  HandlerScope() {
    {
      std::lock_guard lock(TestExceptionHandler::m);
      TestExceptionHandler::records.clear();
    }
    TestExceptionHandler::throw_next = 0;
    callback_ = cobrt::invoke(cobrt::find_class("callback"), "new", cobrt::find_class("test-exception-handler"),
                              "on-exception ")
                    .ref();
    previous_ = cobrt::invoke(cobrt::find_class("exptnmgr"), "setsystemhandler", callback_).ref();
  }
  ~HandlerScope() {
    cobrt::ExceptionManager::setsystemhandler(cobrt::Ref(), previous_);
    cobrt::invoke(callback_, "finalize");
  }
  std::vector<RaiseRecord> records() const {
    std::lock_guard lock(TestExceptionHandler::m);
    return TestExceptionHandler::records;
  }

 private:
  cobrt::Ref callback_;
  cobrt::Ref previous_;
};

}  // namespace cobrt_test
