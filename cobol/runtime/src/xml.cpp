// XML events over expat, in document order; state is per call.
#include <expat.h>

#include <exception>
#include <limits>

#include "internal.hpp"

namespace cobrt {
namespace {

class Parse {
 public:
  Parse(std::string_view doc, const std::function<void(const XmlEvent&)>& on_event, const XmlTextConverter& convert)
      : doc_(doc), on_event_(on_event), convert_(convert), p_(XML_ParserCreate(nullptr)) {}
  ~Parse() {
    if (p_) XML_ParserFree(p_);
  }
  Parse(const Parse&) = delete;
  Parse& operator=(const Parse&) = delete;

  std::int32_t run() {
    if (!p_) {
      emit("EXCEPTION", "out of memory", XML_ERROR_NO_MEMORY);
      return XML_ERROR_NO_MEMORY;
    }
    install();
    emit("START-OF-DOCUMENT", {});
    XML_Status status = XML_STATUS_OK;
    std::string_view rest = doc_;
    do {
      std::size_t n = std::min<std::size_t>(rest.size(), std::numeric_limits<int>::max() / 2);
      status = XML_Parse(p_, rest.data(), static_cast<int>(n), n == rest.size());
      rest.remove_prefix(n);
    } while (status == XML_STATUS_OK && !rest.empty());
    if (error_) std::rethrow_exception(error_);
    flush();
    if (status != XML_STATUS_OK) {
      auto code = static_cast<std::int32_t>(XML_GetErrorCode(p_));
      if (code == 0) code = XML_ERROR_ABORTED;
      emit("EXCEPTION", XML_ErrorString(static_cast<XML_Error>(code)), code);
      if (error_) std::rethrow_exception(error_);
      return code;
    }
    emit("END-OF-DOCUMENT", {});
    if (error_) std::rethrow_exception(error_);
    return 0;
  }

 private:
  static Parse& self(void* u) { return *static_cast<Parse*>(u); }

  void install() {
    XML_SetUserData(p_, this);
    XML_SetXmlDeclHandler(p_, [](void* u, const XML_Char* version, const XML_Char* encoding, int standalone) {
      Parse& s = self(u);
      if (version) s.emit("VERSION-INFORMATION", version);
      if (encoding) s.emit("ENCODING-DECLARATION", encoding);
      if (standalone >= 0) s.emit("STANDALONE-DECLARATION", standalone ? "yes" : "no");
    });
    XML_SetDoctypeDeclHandler(
        p_,
        [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
          Parse& s = self(u);
          s.flush();
          // Reported at the internal subset or the end: the declaration starts before.
          XML_Index at = XML_GetCurrentByteIndex(s.p_);
          std::size_t start = at < 0 ? std::string_view::npos
                                     : s.doc_.rfind("<!DOCTYPE", static_cast<std::size_t>(at));
          s.doctype_start_ = start == std::string_view::npos ? -1 : static_cast<XML_Index>(start);
        },
        [](void* u) {
          Parse& s = self(u);
          XML_Index end = XML_GetCurrentByteIndex(s.p_) + XML_GetCurrentByteCount(s.p_);
          if (s.doctype_start_ >= 0 && end >= s.doctype_start_ && static_cast<std::size_t>(end) <= s.doc_.size())
            s.emit("DOCUMENT-TYPE-DECLARATION",
                   s.doc_.substr(static_cast<std::size_t>(s.doctype_start_),
                                 static_cast<std::size_t>(end - s.doctype_start_)));
          s.doctype_start_ = -1;
        });
    XML_SetElementHandler(
        p_,
        [](void* u, const XML_Char* name, const XML_Char** atts) {
          Parse& s = self(u);
          s.emit("START-OF-ELEMENT", name);
          for (; atts && atts[0]; atts += 2) {
            s.emit("ATTRIBUTE-NAME", atts[0]);
            s.emit("ATTRIBUTE-CHARACTERS", atts[1]);
          }
        },
        [](void* u, const XML_Char* name) { self(u).emit("END-OF-ELEMENT", name); });
    XML_SetCharacterDataHandler(p_, [](void* u, const XML_Char* text, int len) {
      self(u).pending_.append(text, static_cast<std::size_t>(len));
    });
    XML_SetCommentHandler(p_, [](void* u, const XML_Char* text) { self(u).emit("COMMENT", text); });
    XML_SetProcessingInstructionHandler(p_, [](void* u, const XML_Char* target, const XML_Char* data) {
      Parse& s = self(u);
      s.emit("PROCESSING-INSTRUCTION-TARGET", target);
      s.emit("PROCESSING-INSTRUCTION-DATA", data);
    });
    XML_SetCdataSectionHandler(
        p_, [](void* u) { self(u).emit("START-OF-CDATA-SECTION", {}); },
        [](void* u) { self(u).emit("END-OF-CDATA-SECTION", {}); });
  }

  // One CONTENT-CHARACTERS per run of text: pending text goes out before any other event.
  void flush() {
    if (pending_.empty()) return;
    std::string text = std::move(pending_);
    pending_.clear();
    deliver("CONTENT-CHARACTERS", text, 0);
  }
  void emit(std::string_view name, std::string_view utf8, std::int32_t code = 0) {
    flush();
    deliver(name, utf8, code);
  }
  void deliver(std::string_view name, std::string_view utf8, std::int32_t code) {
    if (error_) return;
    try {
      std::string text = convert_ ? convert_(utf8) : utf8_to_latin1(utf8);
      on_event_(XmlEvent{name, text, code});
    } catch (...) {
      // Handed back to the caller once expat has returned.
      error_ = std::current_exception();
      XML_StopParser(p_, XML_FALSE);
    }
  }

  std::string_view doc_;
  const std::function<void(const XmlEvent&)>& on_event_;
  const XmlTextConverter& convert_;
  XML_Parser p_;
  std::string pending_;
  XML_Index doctype_start_ = -1;
  std::exception_ptr error_;
};

}  // namespace

std::string utf8_to_latin1(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 1 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok && cp <= 0xFF ? static_cast<char>(cp) : '?');
    i += ok ? len : 1;
  }
  return out;
}

std::int32_t xml_parse(std::string_view document, const std::function<void(const XmlEvent&)>& on_event,
                       const XmlTextConverter& convert) {
  Parse parse(document, on_event, convert);
  return parse.run();
}

}  // namespace cobrt
