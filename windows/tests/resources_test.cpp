// The executable's resources, read back through the same Win32 calls that the
// screen-saver settings page and the loader use. This test executable carries
// the same resource script as tickstone.scr.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::wstring module_path() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring version_string(const std::wstring& name) {
  const std::wstring path = module_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"<no version block>";
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return L"<unreadable>";
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, DescriptionStringOneNamesTheFace) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW hands out a pointer into the resource itself.
  const int length = LoadStringW(GetModuleHandleW(nullptr), 1, reinterpret_cast<wchar_t*>(&text), 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::wstring(text, length), L"Tickstone - Orl");
}

TEST(Resources, IconGroupHoldsEverySize) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  EXPECT_NE(LoadIconW(instance, MAKEINTRESOURCEW(1)), nullptr);
  const HRSRC group = FindResourceW(instance, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  const auto* header = static_cast<const WORD*>(LockResource(LoadResource(instance, group)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header[1], 1);  // type: icon
  EXPECT_EQ(header[2], 6);  // 16, 24, 32, 48, 64 and 256 pixels
  const HICON large = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 256, 256, 0));
  EXPECT_NE(large, nullptr);
  if (large) DestroyIcon(large);
}

TEST(Resources, VersionBlockNamesTheRelease) {
  EXPECT_EQ(version_string(L"FileVersion"), L"2.7.0-2");
  EXPECT_EQ(version_string(L"ProductVersion"), L"2.7.0-2");
  EXPECT_EQ(version_string(L"ProductName"), L"Tickstone");
  EXPECT_EQ(version_string(L"FileDescription"), L"Tickstone - Orl");
  EXPECT_EQ(version_string(L"OriginalFilename"), L"tickstone.scr");
}

// The manifest's dependency is in effect when the process's activation
// context redirects comctl32.dll to the version 6 assembly. (The version
// number that comctl32 reports is not a reliable sign under every loader.)
TEST(Resources, ManifestActivatesCommonControlsVersionSix) {
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof(data);
  ASSERT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll",
                                       &data))
      << GetLastError();
}

}  // namespace
