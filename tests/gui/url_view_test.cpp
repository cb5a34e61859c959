/*
 * Checks four separate services: combining a reference with a base URL, scaling between virtual
 * and screen coordinates, converting timer ticks, and the clipboard. GCombineURL is held against
 * fixed tables first, then against libcurl's own resolver, and last against empty or unusable
 * input. The scale, the timer rate and the clipboard are state that outlives a call, so each of
 * those tests first puts the state it needs in place and then reads results that depend on it.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "gui/gfile.h"
#include "gui/gview.h"

namespace {

const char kBase[] = "http://a/b/c/d;p?q";

// A null expected string stands for an empty result and is understood just by the loop in
// WithoutABase; the two tables below hold real strings for EXPECT_STREQ.
struct UrlRow {
  const char* reference;
  const char* expected;
};

// RFC 3986, section 5.4.1.
const UrlRow kNormal[] = {
    {"g:h", "g:h"},         {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},        {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},  {"..", "http://a/b/"},          {"../", "http://a/b/"},
    {"../g", "http://a/b/g"}, {"../..", "http://a/"},        {"../../", "http://a/"},
    {"../../g", "http://a/g"},
};

// RFC 3986, section 5.4.2 (strict parser).
const UrlRow kAbnormal[] = {
    {"../../../g", "http://a/g"},   {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},        {"g.", "http://a/b/c/g."},       {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},    {"..g", "http://a/b/c/..g"},     {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},   {"g/./h", "http://a/b/c/g/h"},   {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
};

TEST(CombineUrl, Rfc3986Examples) {
  for (const UrlRow& row : kNormal)
    EXPECT_STREQ(GCombineURL(GString(row.reference), GString(kBase)).GetText(), row.expected) << row.reference;
  // Surplus ".." segments stop at the root, dots after "?" or "#" are left alone, and "http:g"
  // stays as it is although its scheme equals that of the base.
  for (const UrlRow& row : kAbnormal)
    EXPECT_STREQ(GCombineURL(GString(row.reference), GString(kBase)).GetText(), row.expected) << row.reference;
}

// libcurl's URL parser resolves the same references; it spells an empty path as "/" and
// only knows schemes it supports, so those rows are left to the table above.
TEST(CombineUrl, AgreesWithLibcurl) {
  const char* references[] = {"g", "./g", "g/", "/g", "?y", "g?y", "g#s", "g?y#s", ";x", "g;x?y#s", ".",
                              "..", "../g", "../..", "../../g", "../../../g", "/./g", "g..", "./g/.",
                              "g/../h", "g;x=1/../y", "images/logo.png", "../pages/x.html?id=3"};
  const char* bases[] = {kBase, "http://www.example.com/shop/cars/index.html", "http://h/a/b/"};
  for (const char* base : bases) {
    for (const char* reference : references) {
      // A new handle for each pair: setting a relative URL resolves it against what the handle
      // already holds, so a reused handle could carry one result into the next.
      CURLU* u = curl_url();
      ASSERT_EQ(curl_url_set(u, CURLUPART_URL, base, 0), CURLUE_OK);
      ASSERT_EQ(curl_url_set(u, CURLUPART_URL, reference, 0), CURLUE_OK) << reference;
      char* resolved = nullptr;
      ASSERT_EQ(curl_url_get(u, CURLUPART_URL, &resolved, 0), CURLUE_OK);
      EXPECT_STREQ(GCombineURL(GString(reference), GString(base)).GetText(), resolved) << base << " + " << reference;
      // The string belongs to libcurl's allocator, so it is released with curl_free, after the
      // comparison has read it.
      curl_free(resolved);
      curl_url_cleanup(u);
    }
  }
}

TEST(CombineUrl, WithoutABase) {
  // Without a base, a last segment that has neither a dot nor a query gains a slash: "folder"
  // becomes "folder/", while "page.html" and "folder?x=1" stay. The scheme is matched in either
  // case and keeps its spelling.
  const UrlRow rows[] = {
      {"http://host/folder", "http://host/folder/"},
      {"http://host/folder/page.html", "http://host/folder/page.html"},
      {"http://host/folder/", "http://host/folder/"},
      {"http://host/folder?x=1", "http://host/folder?x=1"},
      {"FILE:///data/pages", "FILE:///data/pages/"},
      // A secure address resolves as a plain one: a default page served over https is fetched.
      {"https://host/folder", "https://host/folder/"},
      {"HTTPS://host/folder/page.html", "HTTPS://host/folder/page.html"},
      {"https://host/folder?x=1", "https://host/folder?x=1"},
      {"https://host", "https://host/"},
      {"ftp://host/folder", nullptr},
      {"no scheme at all", nullptr},
  };
  for (const UrlRow& row : rows) {
    const GString r = GCombineURL(GString(row.reference), GString());
    if (row.expected) EXPECT_STREQ(r.GetText(), row.expected) << row.reference;
    else EXPECT_TRUE(r.IsEmpty()) << row.reference;
  }
  EXPECT_TRUE(GCombineURL(GString(), GString(kBase)).IsEmpty());
  // Refused input gives an empty string: an empty reference, one of 4097 characters, and a base
  // that is not absolute itself.
  EXPECT_TRUE(GCombineURL(GString(std::string(4097, 'a').c_str()), GString(kBase)).IsEmpty());
  EXPECT_TRUE(GCombineURL(GString("g"), GString("relative/base")).IsEmpty());
}

TEST(ViewScale, FrontEndViewOnA1024Screen) {
  // Both axes scale by 1.28 (1024 / 800 and 768 / 600), so 400 maps to 512 and 300 to 384.
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 1024, 768));
  EXPECT_EQ(GVirtualToScreenPoint(GPoint(400, 300)), GPoint(512, 384));
  // Rounded to nearest: 10 * 1.28 = 12.8 gives 13, where truncation would give 12, and the size
  // 1.28 gives 1.
  EXPECT_EQ(GVirtualToScreenRect(GRect(10, 10, 1, 1)), GRect(13, 13, 1, 1));
  EXPECT_EQ(GScreenToVirtualPoint(GPoint(512, 384)), GPoint(400, 300));
  EXPECT_EQ(GScreenToVirtualRect(GRect(0, 0, 1024, 768)), GRect(0, 0, 800, 600));
  // Not the screen-to-virtual ratio, which would turn 250 into about 195.
  EXPECT_EQ(GScaleByViewWidth(250), 200);
  int32_t xMax = 0, yMax = 0, zMax = 0;
  MOUSE_getrange(nullptr, nullptr, nullptr, &xMax, &yMax, &zMax);
  EXPECT_EQ(xMax, 1023);  // the screen's last pixels, not one past
  EXPECT_EQ(yMax, 767);
  EXPECT_EQ(zMax, 255);

  // The first call has a zero virtual width, the second a zero screen height; taking either would
  // leave a division by zero in one direction of the mapping.
  GSetViewScale(GRect(0, 0, 0, 600), GRect(0, 0, 640, 480));
  GSetViewScale(GRect(0, 0, 800, 600), GRect(0, 0, 640, 0));
  EXPECT_EQ(GGetScreenRect(), GRect(0, 0, 1024, 768)) << "a zero extent changes nothing";
  EXPECT_EQ(GVirtualToScreenPoint(GPoint(400, 300)), GPoint(512, 384));
}

TEST(Ticks, ConversionFollowsTheTimerRate) {
  // At rate 0 there is nothing to divide by, so the conversion has to answer 0.
  gplat::TIMER_setrate(0);
  EXPECT_EQ(GTicksToSeconds(64), 0.0f);
  gplat::TIMER_setrate(128);
  EXPECT_EQ(GSecondsToTicks(0.5f), 64);
  // 128 / 256 is 0.5 tick and goes to 0; 3 * 128 / 256 is 1.5 and goes to 2. Rounding halves up
  // would give 1 for the first, truncation 1 for the second.
  EXPECT_EQ(GSecondsToTicks(1.0f / 256.0f), 0) << "half a tick rounds to even";
  EXPECT_EQ(GSecondsToTicks(3.0f / 256.0f), 2);
  EXPECT_FLOAT_EQ(GTicksToSeconds(32), 0.25f);
  gplat::TIMER_setrate(0);
}

TEST(Clipboard, MadeOnFirstUse) {
  // Drops a clipboard left by earlier code, so that the read below meets none: it returns 0 and
  // leaves the output string as it was.
  GFreeClipboard();
  GString out("kept");
  EXPECT_EQ(GGetClipboardText(out), 0);
  EXPECT_TRUE(out.EqualsText("kept"));
  EXPECT_EQ(GSetClipboardText(GString("copied")), 1);
  EXPECT_EQ(GGetClipboardText(out), 1);
  EXPECT_TRUE(out.EqualsText("copied"));
  // The result tells whether there was a clipboard to free, so the second call returns 0.
  EXPECT_EQ(GFreeClipboard(), 1);
  EXPECT_EQ(GFreeClipboard(), 0);
}

}  // namespace
