// XML events in document order over expat.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Turns each event into one string: its name, then a space and the text if there is any, then "
// code" if the event's code is nonzero, so a whole parse can be compared as one vector.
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
  // The entity who is declared in the document itself and is expanded both in h and in the
  // content. The text around the reference, line end included, must arrive as one event, while the
  // CDATA section keeps its own characters event.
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
  // b is still open when the end tag of a arrives. The exception is then the last event, with no
  // END-OF-ELEMENT or END-OF-DOCUMENT after it.
  auto got = events("<a><b>text</a>", &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"START-OF-DOCUMENT", "START-OF-ELEMENT a", "START-OF-ELEMENT b",
                                           "CONTENT-CHARACTERS text", "EXCEPTION mismatched tag code"}));
  got = events("", &rc);
  EXPECT_NE(rc, 0);
  ASSERT_EQ(got.size(), 2u);
  // A prefix test: rfind from position 0 can only match at the start, so the wording after
  // EXCEPTION is left open.
  EXPECT_EQ(got.back().rfind("EXCEPTION", 0), 0u);
}

TEST(Xml, TextConversion) {
  // Default: ISO-8859-1, '?' for what it lacks.
  auto got = events("<a t=\"\xC3\xA9\">\xE2\x82\xAC\xC3\xBC</a>");
  // START-OF-DOCUMENT, START-OF-ELEMENT and ATTRIBUTE-NAME come first, hence index 3. The two
  // UTF-8 bytes C3 A9 become the single byte E9.
  EXPECT_EQ(got[3], "ATTRIBUTE-CHARACTERS \xE9");
  // The three bytes of the euro sign give one question mark, not three.
  EXPECT_EQ(got[4], "CONTENT-CHARACTERS ?\xFC");
  // A converter passed in takes the place of the default. It is handed UTF-8, and its answer is
  // delivered as it stands.
  got = events("<a>\xC3\xA9</a>", nullptr, [](std::string_view s) { return "[" + std::string(s) + "]"; });
  EXPECT_EQ(got[2], "CONTENT-CHARACTERS [\xC3\xA9]");
  // A Latin-1 document is read as such.
  got = events("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>");
  // The version and encoding events move the content to index 4.
  EXPECT_EQ(got[4], "CONTENT-CHARACTERS \xE9");
}

TEST(Xml, StateIsPerCall) {
  // A parse started from inside another one's handler, and parses on other threads, share nothing.
  std::vector<std::string> inner;
  std::vector<std::string> outer = events("<a x=\"1\"><b/></a>");
  std::vector<std::string> nested;
  cobrt::xml_parse("<a x=\"1\"><b/></a>", [&](const cobrt::XmlEvent& e) {
    nested.push_back(std::string(e.name));
    // Runs a complete parse while the outer one is halfway through; the outer one must still
    // deliver as many events as an undisturbed parse.
    if (e.name == "ATTRIBUTE-NAME") inner = events("<c>t</c>");
  });
  EXPECT_EQ(inner, (std::vector<std::string>{"START-OF-DOCUMENT", "START-OF-ELEMENT c", "CONTENT-CHARACTERS t",
                                             "END-OF-ELEMENT c", "END-OF-DOCUMENT"}));
  EXPECT_EQ(nested.size(), outer.size());
  std::vector<std::thread> ts;
  std::atomic<int> same{0};
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      // Four threads with 50 parses each make the 200 expected below. The threads only read outer,
      // and the counter they share is atomic.
      for (int n = 0; n < 50; ++n) same += events("<a x=\"1\"><b/></a>") == outer ? 1 : 0;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(same.load(), 200);
}

TEST(Xml, NoExternalEntityOrDtdIsLoaded) {
  char tmpl[] = "/tmp/cobrt-xml-XXXXXX";
  // mkdtemp writes the final name into tmpl, so the array must be writable and the paths below can
  // only be built afterwards.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string secret = std::string(tmpl) + "/secret.txt";
  std::ofstream(secret) << "SECRET";
  const std::string url = "file://" + secret;
  // Three ways to name the file: a general entity used in the content, an external DTD, and a
  // parameter entity used inside the internal DTD. Whether the parse succeeds is not checked, only
  // that the file's text reaches no event.
  for (const std::string& doc : {
           "<!DOCTYPE a [<!ENTITY s SYSTEM \"" + url + "\">]><a>[&s;]</a>",
           "<!DOCTYPE a SYSTEM \"" + url + "\"><a>x</a>",
           "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><a>x</a>",
       }) {
    for (const std::string& e : events(doc)) EXPECT_EQ(e.find("SECRET"), std::string::npos) << doc;
  }
  std::filesystem::remove_all(tmpl);
  // Entities that expand without bound end the parse with an exception.
  std::string bomb = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  // Each entity refers ten times to the one before it, so e1 stands for 10 copies of e0 and e9 for
  // a billion.
  for (int i = 1; i < 10; ++i)
    bomb += "<!ENTITY e" + std::to_string(i) + " \"" + [&] {
      std::string r;
      for (int k = 0; k < 10; ++k) r += "&e" + std::to_string(i - 1) + ";";
      return r;
    }() + "\">";
  bomb += "]><a>&e9;</a>";
  std::int32_t rc = 0;
  std::size_t delivered = 0;
  rc = cobrt::xml_parse(bomb, [&](const cobrt::XmlEvent& e) { delivered += e.text.size(); });
  EXPECT_NE(rc, 0);
  // The limit is 100 MiB. Even at one byte for each copy of e0, full expansion would be more than
  // nine times that, so staying below it shows that the parse stopped early.
  EXPECT_LT(delivered, std::size_t(100) << 20);
}

TEST(Xml, ExceptionFromTheHandlerReachesTheCaller) {
  int calls = 0;
  EXPECT_THROW(cobrt::xml_parse("<a><b/></a>",
                                [&](const cobrt::XmlEvent& e) {
                                  ++calls;
                                  if (e.name == "START-OF-ELEMENT") throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  // START-OF-DOCUMENT is the first call and the start of a is the second, which throws. A higher
  // count would mean that the handler was called again after its exception.
  EXPECT_EQ(calls, 2);
}

}  // namespace
