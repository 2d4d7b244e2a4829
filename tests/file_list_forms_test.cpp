// The clipboard and drag forms of a file list, byte for byte.
#include "app/file_list_forms.h"

#include <gtest/gtest.h>

namespace kalidor {
namespace {

TEST(FileListFormsTest, UrlsEncodeSpacesNonAsciiAndPercent) {
  struct Case {
    const char* path;
    const char* url;
  };
  const Case cases[] = {
      {"/home/ann/a.txt", "file:///home/ann/a.txt"},
      {"/home/ann/My Photos", "file:///home/ann/My%20Photos"},
      {"/d/Grüße", "file:///d/Gr%C3%BC%C3%9Fe"},
      {"/d/100% sure", "file:///d/100%25%20sure"},
      {"/d/a#b?c&d", "file:///d/a%23b%3Fc%26d"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
}

TEST(FileListFormsTest, EveryFormOfTwoPaths) {
  FileListForms forms = MakeFileListForms({"\\d\\My Photos\\Grüße", "\\d\\100%.txt"});
  EXPECT_EQ(forms.uriList, "file:///d/My%20Photos/Gr%C3%BC%C3%9Fe\r\nfile:///d/100%25.txt\r\n");
  EXPECT_EQ(forms.gnomeCopied, "copy\nfile:///d/My%20Photos/Gr%C3%BC%C3%9Fe\nfile:///d/100%25.txt");
  EXPECT_EQ(forms.kdeCut, "0");
  EXPECT_EQ(forms.plainText, "/d/My Photos/Grüße\n/d/100%.txt");
}

}  // namespace
}  // namespace kalidor
