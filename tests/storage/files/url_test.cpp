// Web addresses: the URL tests, internet file specs (kind 6) and their display shortening, and
// the stored references that name a URL.
#include <gtest/gtest.h>

#include <string>

#include "storage/files/fileref.h"
#include "storage/files/fsp.h"
#include "storage/files/fsp_inet.h"
#include "storage/files/fspops.h"
#include "storage/files/url.h"

namespace {

TEST(UrlTests, SchemesAndAbsoluteAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    bool absolute;
    bool readable;  // http or file (the flags the file functions ask with), https refused
  } cases[] = {
      {"http://example.org/a/b.txt", "http", true, true},
      {"HTTP://EXAMPLE.ORG/A", "HTTP", true, true},
      {"http://example.org", "http", true, true},
      {"http://example.org?q=1", "http", false, false},  // the host part ends at "?"
      {"file:C:\\Course\\notes.txt", "file", true, true},
      {"file:///tmp/x", "file", true, true},
      {"https://example.org/", "https", true, false},
      {"javascript:alert(1)", "javascript", true, false},
      {"example.org/page", "", false, false},  // a host without a scheme
      {"notes.txt", "", false, false},
      {"a/b:c", "", false, false},  // a slash before the first colon
      {"mailto:x@example.org", "mailto", false, false},
      {"ht\x01tp://x/", "http", true, true},  // control characters are left out of the scheme
  };
  for (const Case& c : cases) {
    char scheme[16];
    url_get_scheme(c.text, scheme, sizeof scheme);
    EXPECT_STREQ(scheme, c.scheme) << c.text;
    EXPECT_EQ(url_is_absolute(c.text), c.absolute) << c.text;
    EXPECT_EQ(inet_url_has_scheme(c.text, kUrlHttp | kUrlFile), c.readable) << c.text;
  }
  char tiny[3];
  url_get_scheme("https://x/", tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "ht");
  EXPECT_TRUE(inet_url_has_scheme("https://example.org/", kUrlHttps));
  EXPECT_TRUE(url_is_file("FILE:x"));
  EXPECT_FALSE(url_is_file("fil"));
}

std::string part(FileSpec* s, int selector, int size = 300) {
  std::string buf(static_cast<size_t>(size), '\0');
  s->get_text(buf.data(), size, selector);
  return buf.c_str();
}

TEST(InternetFileSpec, NameFolderAndParts) {
  FileSpec* s = fsp_new_internet("http://example.org/dir/page.php?x=a/b");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind(), kFspKindInternet);
  char buf[300];
  ASSERT_EQ(s->get_name(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "page.php?x=a/b");  // a slash in the query belongs to the name
  ASSERT_EQ(s->get_folder(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "http://example.org/dir/");
  EXPECT_EQ(part(s, 0), "page.php?x=a/b");
  EXPECT_EQ(part(s, 2), "http://example.org/dir/page.php?x=a/b");
  EXPECT_EQ(part(s, 3), "Internet");
  EXPECT_EQ(part(s, 2, 8), "http://");  // cut to the buffer

  ASSERT_EQ(s->set_name("other.html"), 0);  // only the last part changes
  EXPECT_STREQ(s->text(), "http://example.org/dir/other.html");
  ASSERT_EQ(s->set_folder("http://mirror.example.org/"), 0);
  EXPECT_STREQ(s->text(), "http://mirror.example.org/other.html");
  EXPECT_NE(s->set_name(std::string(2100, 'n').c_str()), 0);  // too long: unchanged
  EXPECT_STREQ(s->text(), "http://mirror.example.org/other.html");
  EXPECT_EQ(s->set_folder(("http://example.org/" + std::string(2020, 'f') + "/").c_str()), 8004);
  EXPECT_STREQ(s->text(), "http://mirror.example.org/other.html");

  FileSpec* c = fsp_clone(s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind(), kFspKindInternet);
  EXPECT_TRUE(c->equals(s));
  EXPECT_TRUE(c->same_folder(s));
  ASSERT_EQ(c->set_name("OTHER.HTML"), 0);
  EXPECT_TRUE(c->same_name(s));   // names compare without regard to case
  EXPECT_FALSE(c->equals(s));     // the path's case counts for the document

  FileSpec* empty = fsp_new_internet("");
  // The third comparison tells whether both have an address; a missing spec has the empty folder.
  EXPECT_TRUE(s->same_extension(c));
  EXPECT_FALSE(s->same_extension(empty));
  EXPECT_TRUE(empty->same_extension(nullptr));
  EXPECT_FALSE(s->same_folder(nullptr));
  FileSpec* bare = fsp_new_internet("javascript:go()");  // no slash: no folder, the whole address named
  ASSERT_EQ(bare->get_folder(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(part(bare, 0), "javascript:go()");
  EXPECT_TRUE(bare->same_folder(nullptr));
  fsp_dispose(bare);
  EXPECT_EQ(empty->get_folder(buf, sizeof buf), 2);
  EXPECT_EQ(part(empty, 0), "Unknown");
  EXPECT_EQ(part(empty, 2), "Unknown");
  EXPECT_NE(empty->get_name(buf, sizeof buf), 0);
  EXPECT_NE(empty->set_name("x"), 0);
  uint32_t a = 1, b = 1, d = 1;
  EXPECT_NE(empty->get_disk_space(&a, &b, &d), 0);
  EXPECT_EQ(a + b + d, 0u);
  for (FileSpec* f : {s, c, empty}) fsp_dispose(f);
}

TEST(InternetFileSpec, ShortenedForDisplayWithTheElisionByte) {
  struct Case {
    const char* text;
    int size;
    const char* shown;
  } cases[] = {
      {"C:\\short.txt", 40, "C:\\short.txt"},
      {"C:\\Courses\\Physics\\Unit 3\\lesson.txt", 24, "C:\\\xC9\\Unit 3\\lesson.txt"},
      {"C:\\Courses\\Physics\\Unit 3\\lesson.txt", 16, "C:\\\xC9\\lesson.txt"},
      {"C:\\Courses\\Physics\\Unit 3\\lesson.txt", 14, "lesson.txt"},  // only the last fits
      {"http://example.org/a/very/long/path.html", 12, "http://exam"},  // one component: cut
  };
  for (const Case& c : cases) {
    char buf[64];
    fsp_shorten_for_display(c.text, buf, c.size);
    EXPECT_STREQ(buf, c.shown) << c.text << " in " << c.size;
  }
  FileSpec* s = fsp_new_internet("http://example.org/a/very/long/path.html");
  EXPECT_EQ(part(s, 1, 12), "http://exam");
  fsp_dispose(s);
}

TEST(InternetFileSpec, StoredReferencesResolveToIt) {
  FileRef* ref = fsp_ref_new();
  FileSpec* net = fsp_new_internet("http://example.org/lib/media.a3r");
  ASSERT_EQ(fsp_ref_set_item_from(ref, net), 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(fsp_ref_stored_size(ref)));
  ASSERT_EQ(fsp_ref_write(ref, bytes.data()), 0);
  FileRef* back = fsp_ref_new();
  ASSERT_EQ(fsp_ref_read(back, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  FileSpec* resolved = fsp_ref_resolve(back, nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->kind(), kFspKindInternet);
  EXPECT_STREQ(resolved->text(), "http://example.org/lib/media.a3r");
  for (FileSpec* f : {net, resolved}) fsp_dispose(f);
  fsp_ref_delete(ref);
  fsp_ref_delete(back);
}

TEST(UrlTests, KeysTellDocumentsApart) {
  EXPECT_EQ(url_key("HTTP://Example.ORG/Path?Q"), "http://example.org/Path?Q");
  EXPECT_EQ(url_key("http://User:Pw@Host.ORG/x"), "http://User:Pw@host.org/x");
  EXPECT_EQ(url_key("notes.txt"), "notes.txt");
}

TEST(UrlTests, ShownAddressesHideCredentials) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://u:secret@127.0.0.1:8080/a.wav", "http://***@127.0.0.1:8080/a.wav"},
      {"ftp://only-user@host/f", "ftp://***@host/f"},
      {"http://host/a@b.wav", "http://host/a@b.wav"},  // an "@" in the path is no credential
      {"http://host/x?mail=a@b", "http://host/x?mail=a@b"},
      {"file:///C:/sounds/a.wav", "file:///C:/sounds/a.wav"},
      {"sounds\\a.wav", "sounds\\a.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_masked(c.url), c.shown) << c.url;
}

}  // namespace
