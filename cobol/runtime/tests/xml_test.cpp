// XML events in document order over expat.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>

namespace {

std::vector<std::string> events(std::string_view doc, std::int32_t* rc = nullptr,
                                const cobrt::XmlTextConverter& convert = {}) {
  std::vector<std::string> out;
  std::int32_t r = cobrt::xml_parse(
      doc,
      [&](const cobrt::XmlEvent& e) {
        out.push_back(std::string(e.name) + (e.text.empty() ? "" : " " + std::string(e.text)) +
                      (e.code ? " code" : ""));
      },
      convert);
  if (rc) *rc = r;
  return out;
}

TEST(Xml, EventsInDocumentOrder) {
  std::int32_t rc = -1;
  auto got = events(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<!DOCTYPE window [<!ENTITY who \"World\">]>\n"
      "<window width=\"3&amp;4\" h='a&who;b'>"
      "<!--note--><?app run now?>"
      "Hello &who;\n line two<![CDATA[<raw>]]><Button/>"
      "</window>",
      &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "START-OF-DOCUMENT",
                     "VERSION-INFORMATION 1.0",
                     "ENCODING-DECLARATION UTF-8",
                     "STANDALONE-DECLARATION yes",
                     "DOCUMENT-TYPE-DECLARATION <!DOCTYPE window [<!ENTITY who \"World\">]>",
                     "START-OF-ELEMENT window",
                     "ATTRIBUTE-NAME width",
                     "ATTRIBUTE-CHARACTERS 3&4",
                     "ATTRIBUTE-NAME h",
                     "ATTRIBUTE-CHARACTERS aWorldb",
                     "COMMENT note",
                     "PROCESSING-INSTRUCTION-TARGET app",
                     "PROCESSING-INSTRUCTION-DATA run now",
                     "CONTENT-CHARACTERS Hello World\n line two",
                     "START-OF-CDATA-SECTION",
                     "CONTENT-CHARACTERS <raw>",
                     "END-OF-CDATA-SECTION",
                     "START-OF-ELEMENT Button",
                     "END-OF-ELEMENT Button",
                     "END-OF-ELEMENT window",
                     "END-OF-DOCUMENT",
                 }));
}

TEST(Xml, MalformedInputEndsWithOneException) {
  std::int32_t rc = 0;
  auto got = events("<a><b>text</a>", &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"START-OF-DOCUMENT", "START-OF-ELEMENT a", "START-OF-ELEMENT b",
                                           "CONTENT-CHARACTERS text", "EXCEPTION mismatched tag code"}));
  got = events("", &rc);
  EXPECT_NE(rc, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.back().rfind("EXCEPTION", 0), 0u);
}

TEST(Xml, TextConversion) {
  // Default: ISO-8859-1, '?' for what it lacks.
  auto got = events("<a t=\"\xC3\xA9\">\xE2\x82\xAC\xC3\xBC</a>");
  EXPECT_EQ(got[3], "ATTRIBUTE-CHARACTERS \xE9");
  EXPECT_EQ(got[4], "CONTENT-CHARACTERS ?\xFC");
  got = events("<a>\xC3\xA9</a>", nullptr, [](std::string_view s) { return "[" + std::string(s) + "]"; });
  EXPECT_EQ(got[2], "CONTENT-CHARACTERS [\xC3\xA9]");
  // A Latin-1 document is read as such.
  got = events("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  EXPECT_EQ(got[4], "CONTENT-CHARACTERS \xE9");
}

TEST(Xml, ExceptionFromTheHandlerReachesTheCaller) {
  int calls = 0;
  EXPECT_THROW(cobrt::xml_parse("<a><b/></a>",
                                [&](const cobrt::XmlEvent& e) {
                                  ++calls;
                                  if (e.name == "START-OF-ELEMENT") throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
}

}  // namespace
