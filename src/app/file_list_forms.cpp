#include "app/file_list_forms.h"

#include "platform/native_path.h"

namespace kalidor {
namespace {

bool KeptInUrl(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string FileUrl(const std::string& nativePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : nativePath) {
    if (KeptInUrl(c)) {
      url += static_cast<char>(c);
      continue;
    }
    url += '%';
    url += kHex[c >> 4];
    url += kHex[c & 0xF];
  }
  return url;
}

FileListForms MakeFileListForms(const std::vector<std::string>& paths) {
  FileListForms forms;
  forms.gnomeCopied = "copy";
  forms.kdeCut = "0";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string native = ToNativePath(paths[i]);
    std::string url = FileUrl(native);
    forms.uriList += url + "\r\n";
    forms.gnomeCopied += "\n" + url;
    forms.plainText += (i == 0 ? "" : "\n") + native;
  }
  return forms;
}

}  // namespace kalidor
