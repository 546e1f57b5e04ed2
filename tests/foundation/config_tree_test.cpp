#include "foundation/config_tree.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "platform/path_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ConfigTreeTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    ensure_config_tree();
  }

  ConfigKey* loadRoot(const std::string& name, const std::string& text) {
    std::string path = writeTempFile(name, text);
    ConfigKey* root = nullptr;
    EXPECT_EQ(open_file_root(path.c_str(), &root), 0);
    EXPECT_EQ(load_file_into_key(path.c_str(), root, 0), 0);
    return root;
  }

  // The text of a value below the key, or "<missing>".
  static std::string valueText(ConfigKey* key, const char* path, const char* name) {
    ConfigKey* k = key;
    std::string p = path;
    size_t from = 0;
    while (!p.empty() && from <= p.size()) {
      size_t slash = p.find('/', from);
      std::string level = p.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      from = slash == std::string::npos ? p.size() + 1 : slash + 1;
      ConfigKey* next = nullptr;
      if (open_subkey(k, level.c_str(), &next, 0) != 0) return "<missing>";
      release_key(next);
      k = next;
    }
    ConfigValue* value = nullptr;
    if (open_value(k, name, &value, 0) != 0) return "<missing>";
    std::string text = value_text_form(value);
    release_value(value);
    return text;
  }
};

TEST_F(ConfigTreeTest, IntegersUseHexadecimalAroundTheTwelveBitBoundaries) {
  struct Case {
    int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},           {-1, "-1"},          {1, "1"},
      {4094, "4094"},     {4095, "0xFFF"},     {4096, "0x1000"},
      {4097, "4097"},     {8191, "0x1FFF"},    {-4096, "0xFFFFF000"},
      {-4097, "0xFFFFEFFF"}, {-2, "-2"},       {INT32_MIN, "0x80000000"},
      {INT32_MAX, "0x7FFFFFFF"}, {123456, "123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_integer_text(c.value), c.text) << c.value;
    int32_t back = 7;
    ASSERT_TRUE(parse_integer_text(c.text, &back)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
  int32_t v = 0;
  EXPECT_TRUE(parse_integer_text("0x10", &v));
  EXPECT_EQ(v, 16);
  EXPECT_TRUE(parse_integer_text("-2147483648", &v));
  EXPECT_EQ(v, INT32_MIN);
  for (const char* bad : {"", "12a", "0x", "0xG", "4294967296", "2147483648", "- 1", "1 ", " 1", "0x100000000"}) {
    v = 99;
    EXPECT_FALSE(parse_integer_text(bad, &v)) << bad;
    EXPECT_EQ(v, 99) << bad;
  }
}

TEST_F(ConfigTreeTest, RealsUseTheShortFormWhenExactAndTheEncodingOtherwise) {
  struct Case {
    double value;
    const char* text;  // null: the long form with its encoding
  };
  const Case cases[] = {
      {0.0, "0"},       {-0.0, "-0"},        {0.1, "0.1"},        {2.5, "2.5"},          {-0.0625, "-0.0625"},
      {1.0, "1"},       {100000.0, "100000"}, {214748.3647, "214748.3647"}, {-3.25, "-3.25"},
      {1.0 / 3.0, nullptr}, {0.00001, nullptr}, {1e300, nullptr}, {214748.3648, nullptr}, {-2.0 / 7.0, nullptr},
  };
  for (const Case& c : cases) {
    std::string text = format_real_text(c.value);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_NE(text.find(" ("), std::string::npos) << text;
      EXPECT_EQ(text.back(), ')') << text;
      EXPECT_LT(text.size(), 40u) << text;
    }
    double back = 0;
    ASSERT_TRUE(parse_real_text(text.c_str(), &back)) << text;
    EXPECT_EQ(std::memcmp(&back, &c.value, 8), 0) << text;  // the identical value
  }
  // An edited decimal part no longer matches its encoding: the decimal counts.
  std::string third = format_real_text(1.0 / 3.0);
  std::string edited = "0.5" + third.substr(third.find(" ("));
  double v = 0;
  ASSERT_TRUE(parse_real_text(edited.c_str(), &v));
  EXPECT_EQ(v, 0.5);
  for (const char* bad : {"", "abc", "1.2.3", "1e", " 1", "1 (", "0.5 (x)x", "x (12345678901234)"}) {
    v = 9;
    EXPECT_FALSE(parse_real_text(bad, &v)) << bad;
  }
  // Texts a user may type read as numbers too.
  EXPECT_TRUE(parse_real_text("0.10", &v));
  EXPECT_EQ(v, 0.1);
  EXPECT_TRUE(parse_real_text("1234567", &v));
  EXPECT_EQ(v, 1234567.0);
}

TEST_F(ConfigTreeTest, ByteEncodingsHaveTheirLengthsAndCheckValue) {
  struct Case {
    size_t size;
    size_t characters;
  };
  const Case cases[] = {{0, 3}, {1, 4}, {2, 6}, {3, 7}, {8, 14}, {50, 70}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size);
    for (size_t i = 0; i < c.size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 250);
    std::string text = encode_bytes_text(data.data(), data.size());
    EXPECT_EQ(text.size(), c.characters) << c.size;
    for (char ch : text) {
      EXPECT_GE(static_cast<unsigned char>(ch), 32);
      EXPECT_LE(static_cast<unsigned char>(ch), 95);
    }
    std::vector<uint8_t> back;
    ASSERT_TRUE(decode_bytes_text(text.c_str(), &back)) << text;
    EXPECT_EQ(back, data);
  }
  std::vector<uint8_t> out;
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string good = encode_bytes_text(eight, 8);
  std::string changed = good;
  changed[3] = changed[3] == '!' ? '"' : '!';
  for (const std::string& bad : {std::string("ab"), std::string("!!!!!"), good.substr(0, 13), changed,
                                 std::string("abcd"), std::string("")}) {
    EXPECT_FALSE(decode_bytes_text(bad.c_str(), &out)) << bad;
  }
}

TEST_F(ConfigTreeTest, ConfigurationTextLoadsHeadersValuesAndAnonymousLines) {
  ConfigKey* root = loadRoot("a.cfg",
                             "; first comment\n"
                             "  top = 5  \n"
                             "[a / b //c]\n"
                             "name=first\n"
                             "Name = second\n"
                             "quoted=\" padded \"\n"
                             "single='x'\n"
                             "empty=\n"
                             "free text line\n"
                             "[other]tail=1\n");
  EXPECT_EQ(valueText(root, "", "top"), "5");
  EXPECT_EQ(valueText(root, "", "[1"), "; first comment");
  EXPECT_EQ(valueText(root, "a/b/c", "name"), "second");  // names ignore case; the last text stays
  EXPECT_EQ(valueText(root, "A/B/C", "quoted"), " padded ");
  EXPECT_EQ(valueText(root, "a/b/c", "single"), "x");
  EXPECT_EQ(valueText(root, "a/b/c", "empty"), "");
  EXPECT_EQ(valueText(root, "a/b/c", "[2"), "free text line");
  EXPECT_EQ(valueText(root, "other", "tail"), "1");
  ConfigKey* c = nullptr;
  ASSERT_EQ(open_subkey(root, "a", &c, 0), 0);
  EXPECT_EQ(c->subkeys.size(), 1u);
  release_key(c);
  ConfigValue* value = nullptr;
  ASSERT_EQ(open_value(root, "top", &value, 1), 0);
  EXPECT_EQ(convert_value(value, kConfigInteger), 0);
  int type = 0;
  int32_t n = 0;
  size_t size = sizeof n;
  EXPECT_EQ(get_value(value, &type, &n, &size), 0);
  EXPECT_EQ(type, kConfigInteger);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(convert_value(value, kConfigBytes), kTreeConvert);  // only from or to text
  release_value(value);
}

TEST_F(ConfigTreeTest, SaveWritesOnlyChangesKeepsABackupAndReloadsTheSameTree) {
  std::string original = "[keep]\nname=one\nlead=\"  blank\"\nx\nlonger line\n";
  ConfigKey* root = loadRoot("b.cfg", original);
  std::string path = tempPath("b.cfg");
  // Loading marks the root; the first save writes the file in the writer's form.
  ASSERT_EQ(save_file_root(root), 0);
  std::string written = read_file(path);
  EXPECT_EQ(read_file(tempPath("b.bak")), original);
  EXPECT_NE(written.find("lead=\"  blank\"\n"), std::string::npos) << written;
  // A one-character anonymous line is written as a named line; a longer one alone.
  EXPECT_NE(written.find("[1=x\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nlonger line\n"), std::string::npos) << written;

  // Nothing changed: nothing is written.
  std::ofstream(path, std::ios::binary) << written << "extra=1\n";
  ASSERT_EQ(save_file_root(root), 0);
  EXPECT_NE(read_file(path).find("extra=1"), std::string::npos);

  // A change writes the file again, keeping the previous contents as the backup.
  std::string before = read_file(path);
  ConfigKey* keep = nullptr;
  ASSERT_EQ(open_subkey(root, "keep", &keep, 1), 0);
  ConfigValue* value = nullptr;
  ASSERT_EQ(open_value(keep, "name", &value, 1), 0);
  ASSERT_EQ(set_value(value, kConfigText, "two", 4), 0);
  release_value(value);
  release_key(keep);
  ASSERT_EQ(save_file_root(root), 0);
  EXPECT_EQ(read_file(tempPath("b.bak")), before);
  EXPECT_NE(read_file(path).find("name=two"), std::string::npos);

  // The saved file loads into the same values, blanks and anonymous lines included.
  ConfigKey* again = loadRoot("c.cfg", read_file(path));
  EXPECT_EQ(valueText(again, "keep", "lead"), "  blank");
  EXPECT_EQ(valueText(again, "keep", "[1"), "x");
  EXPECT_EQ(valueText(again, "keep", "[2"), "longer line");
  EXPECT_EQ(valueText(again, "keep", "name"), "two");
}

TEST_F(ConfigTreeTest, SetValueMarksTheKeyOnlyForARealChange) {
  ConfigKey* root = loadRoot("m.cfg", "[k]\nv=12\n");
  ASSERT_EQ(save_file_root(root), 0);
  ConfigKey* k = nullptr;
  ASSERT_EQ(open_subkey(root, "k", &k, 1), 0);
  ConfigValue* v = nullptr;
  ASSERT_EQ(open_value(k, "v", &v, 1), 0);
  ASSERT_EQ(convert_value(v, kConfigInteger), 0);  // a typed read is no change
  EXPECT_FALSE(key_tree_modified(root));
  int32_t same = 12;
  ASSERT_EQ(set_value(v, kConfigInteger, &same, 4), 0);
  EXPECT_FALSE(key_tree_modified(root));
  int32_t other = 13;
  ASSERT_EQ(set_value(v, kConfigInteger, &other, 4), 0);
  EXPECT_TRUE(key_tree_modified(root));
  release_value(v);
  release_key(k);
}

TEST_F(ConfigTreeTest, ReloadDropsWhatTheFileNoLongerHolds) {
  ConfigKey* root = loadRoot("r.cfg", "[a]\nx=1\ny=2\n[b]\nz=3\n");
  std::ofstream(tempPath("r.cfg"), std::ios::binary) << "[a]\nx=9\n";
  ASSERT_EQ(reload_file_root(root), 0);
  EXPECT_EQ(valueText(root, "a", "x"), "9");
  EXPECT_EQ(valueText(root, "a", "y"), "<missing>");
  EXPECT_EQ(valueText(root, "b", "z"), "<missing>");
  EXPECT_FALSE(key_tree_modified(root));
}

TEST_F(ConfigTreeTest, AFailedSaveKeepsTheFileAndTheChangeMarks) {
  ConfigKey* root = loadRoot("f.cfg", "[a]\nx=1\n");
  std::string path = tempPath("f.cfg");
  std::string before = read_file(path);
  const int kinds[] = {kFileCallWrite, kFileCallSync, kFileCallRename, kFileCallOpen};
  for (int kind : kinds) {
    set_file_call_fault(kind, 1, EIO);
    int r = save_file_root(root);
    set_file_call_fault(kind, 0, 0);
    EXPECT_TRUE(r == kTreeSaveWrite || r == kTreeSaveReopen) << kind << " " << r;
    EXPECT_EQ(read_file(path), before) << kind;
    EXPECT_TRUE(key_tree_modified(root)) << kind;
    EXPECT_FALSE(path_exists((path + ".new").c_str())) << kind;
  }
  EXPECT_EQ(save_file_root(root), 0);
  EXPECT_FALSE(key_tree_modified(root));
}

TEST_F(ConfigTreeTest, OpeningFollowsTheLockRules) {
  ConfigKey* root = nullptr;
  ASSERT_EQ(open_file_root(nullptr, &root), 0);
  ConfigKey* a = nullptr;
  ASSERT_EQ(create_subkey(root, "a", 0, &a, 0), 0);
  EXPECT_TRUE(a->key_flags & kKeyVolatile);  // below a volatile root
  ConfigKey* again = nullptr;
  EXPECT_EQ(create_subkey(root, "A", 0, &again, 0), kTreeKeyExists);
  EXPECT_EQ(open_subkey(root, "a", &again, 0), 0);  // a second reader
  EXPECT_EQ(open_subkey(root, "a", &again, 1), kTreeSubkeyBusy);
  release_key(a);
  release_key(a);
  ASSERT_EQ(open_subkey(root, "a", &a, 1), 0);
  EXPECT_EQ(open_subkey(root, "a", &again, 0), kTreeSubkeyBusy);
  EXPECT_EQ(open_subkey(root, "missing", &again, 0), kTreeNoSubkey);

  // Links act on their target and keep it from being deleted.
  ConfigKey* parent = nullptr;
  ASSERT_EQ(create_subkey(root, "p", 1, &parent, 0), 0);
  release_key(a);
  ASSERT_EQ(link_key(a, parent, "to_a"), 0);
  EXPECT_EQ(link_key(a, parent, "to_a"), kTreeKeyExists - 10);
  ASSERT_EQ(add_value(a, "v", kConfigText, "t", 2, 0, nullptr, 0), 0);
  ConfigKey* link = nullptr;
  ASSERT_EQ(open_subkey(parent, "to_a", &link, 0), 0);
  ConfigValue* value = nullptr;
  EXPECT_EQ(open_value(link, "v", &value, 0), 0);
  release_value(value);
  release_key(link);
  ASSERT_EQ(open_subkey(root, "a", &a, 1), 0);
  EXPECT_EQ(delete_key(a), kTreeDeleteLinked);
  release_key(a);
  ASSERT_EQ(open_subkey(parent, "to_a", &link, 1), 0);
  EXPECT_EQ(delete_key(link), 0);
  ASSERT_EQ(open_subkey(root, "a", &a, 1), 0);
  ASSERT_EQ(open_value(a, "v", &value, 0), 0);
  EXPECT_EQ(delete_key(a), kTreeDeleteBusy);
  release_value(value);
  EXPECT_EQ(delete_key(a), 0);
  EXPECT_EQ(delete_key(root), kTreeDeleteRoot);
  release_key(parent);
}

TEST_F(ConfigTreeTest, ATokenOverTheLimitFailsTheLoad) {
  std::string text = "[a]\nv=" + std::string(1000001, 'x') + "\n";
  std::string path = writeTempFile("big.cfg", text);
  ConfigKey* root = nullptr;
  ASSERT_EQ(open_file_root(path.c_str(), &root), 0);
  EXPECT_EQ(load_file_into_key(path.c_str(), root, 0), kTreeParse);
  std::string fits = "[a]\nv=" + std::string(999000, 'y') + "\n";
  ConfigKey* other = loadRoot("fits.cfg", fits);
  EXPECT_EQ(valueText(other, "a", "v").size(), 999000u);
}

TEST_F(ConfigTreeTest, AFileHasOneRootAndAnUnusableFileNone) {
  ConfigKey* root = loadRoot("one.cfg", "x=1\n");
  ASSERT_NE(root, nullptr);
  ConfigKey* second = nullptr;
  EXPECT_EQ(open_file_root(tempPath("one.cfg").c_str(), &second), kTreeRootExists);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(open_file_root(tempPath("no/such/dir/x.cfg").c_str(), &second), kTreeRootFile);
  // A missing file is created empty.
  ASSERT_EQ(open_file_root(tempPath("fresh.cfg").c_str(), &second), 0);
  EXPECT_TRUE(path_exists(tempPath("fresh.cfg").c_str()));
  EXPECT_FALSE(second->file_existed);
  EXPECT_EQ(load_file_into_key(tempPath("missing.cfg").c_str(), second, 0), kTreeLoadOpen);
}

TEST_F(ConfigTreeTest, AZeroByteEndsTheData) {
  ConfigKey* root = loadRoot("z.cfg", std::string("[a]\nx=1\n\0[b]\ny=2\n", 17));
  EXPECT_EQ(valueText(root, "a", "x"), "1");
  EXPECT_EQ(valueText(root, "b", "y"), "<missing>");
}

TEST_F(ConfigTreeTest, EnvironmentSettingsFileOverridesTheProcessEnvironment) {
  ::setenv("TRACERY_TREE_TEST_A", "from-environment", 1);
  ::setenv("TRACERY_TREE_TEST_B", "environment-only", 1);
  const char* before = get_environment_setting("TRACERY_TREE_TEST_A");
  ASSERT_NE(before, nullptr);
  EXPECT_STREQ(before, "from-environment");
  writeTempFile("tracery.env", "TRACERY_TREE_TEST_A=from-file\nSettingsDirectory=/nowhere\n");
  std::string dir = tempDir();
  g_settings_program_directory = dir.c_str();
  start_configuration_tree();
  EXPECT_EQ(g_settings_state, 3);
  EXPECT_STREQ(get_environment_setting("TRACERY_TREE_TEST_A"), "from-file");
  EXPECT_STREQ(get_environment_setting("TRACERY_TREE_TEST_B"), "environment-only");
  EXPECT_EQ(get_environment_setting("TRACERY_TREE_TEST_NONE"), nullptr);
  // The file cannot fake where it came from.
  EXPECT_STREQ(get_environment_setting("SettingsDirectory"), (dir + "/").c_str());
  ::unsetenv("TRACERY_TREE_TEST_A");
  ::unsetenv("TRACERY_TREE_TEST_B");
  g_settings_program_directory = nullptr;
}

std::string g_listing;
void capture_listing(const char* text) { g_listing += text; }

TEST_F(ConfigTreeTest, TheDiagnosticListingShowsKeysValuesAndAtMostTwentyBytes) {
  ConfigKey* root = loadRoot("d.cfg", "[outer/inner]\nnumber=0x1000\n");
  ConfigKey* outer = nullptr;
  ASSERT_EQ(open_subkey(root, "outer", &outer, 0), 0);
  std::vector<uint8_t> bytes(30, 0xAB);
  ASSERT_EQ(add_value(outer, "blob", kConfigBytes, bytes.data(), bytes.size(), 0, nullptr, 0), 0);
  release_key(outer);
  g_listing.clear();
  OutputSink previous = set_output_sink(capture_listing);
  dump_key(outer, 0);
  set_output_sink(previous);
  EXPECT_NE(g_listing.find("[outer]"), std::string::npos) << g_listing;
  EXPECT_NE(g_listing.find("  [inner]"), std::string::npos) << g_listing;
  EXPECT_NE(g_listing.find("number (type 1"), std::string::npos) << g_listing;
  EXPECT_NE(g_listing.find("= 0x1000"), std::string::npos) << g_listing;
  size_t at = g_listing.find("blob");
  ASSERT_NE(at, std::string::npos);
  std::string line = g_listing.substr(at, g_listing.find('\n', at) - at);
  EXPECT_EQ(line.substr(line.find("= ") + 2), [] {
    std::string t;
    for (int i = 0; i < 20; ++i) t += "AB";
    return t;
  }());
}

TEST_F(ConfigTreeTest, WalksVisitKeysInOrderAndCanSkipOrStop) {
  ConfigKey* root = loadRoot("w.cfg", "[a/b]\nx=1\n[a/c]\ny=1\n[d]\nz=1\n");
  struct Seen {
    std::vector<std::string> names;
  } seen;
  auto record = [](ConfigKey* key, void* context) -> int {
    static_cast<Seen*>(context)->names.push_back(key->key_name);
    return key->key_name == "b" ? 0 : key->key_name == "c" ? -1 : 1;
  };
  EXPECT_EQ(walk_keys(root, 0, record, &seen), 0);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"", "a", "b", "c"}));
  seen.names.clear();
  auto post = [](ConfigKey* key, void* context) -> int {
    static_cast<Seen*>(context)->names.push_back(key->key_name);
    return 1;
  };
  EXPECT_EQ(walk_keys(root, 1, post, &seen), 1);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"b", "c", "a", "d", ""}));
}

}  // namespace
}  // namespace tracery
